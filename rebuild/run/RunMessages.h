// The failure messages that the rebuild run and the key table check give in
// more than one place, each built here once so that their texts stay alike.
#pragma once

#include "odbc/CallWatch.h"

#include <string>

namespace qdb {

// where: the key database as messages call it (KeyStore::Name); the file's
// texts keep the names they always had.
// "Não foi possível conectar com o VADIDIZU.MDB", a line feed and detail.
std::string CantConnectToKeyDatabase(const std::string& detail, const std::string& where = "");
// The run's first line: "Conectando com o VADIDIZU.MDB ...".
std::string ConnectingToKeyDatabase(const std::string& where = "");
// "Não foi possível criar a tabela <keyTable> no Sorvil.mdb", a line feed and detail.
std::string CantCreateKeyTable(const std::string& keyTable, const std::string& detail,
                               const std::string& where = "");
// "Não foi possível ler a tabela <keyTable> do VADIDIZU.MDB", a line feed and detail.
std::string CantReadKeyTable(const std::string& keyTable, const std::string& detail,
                             const std::string& where = "");
// "Não foi possível obter as Primary Keys da tabela <table> do sistema<system>",
// an empty line and detail (the system's name follows "sistema" without a blank).
std::string CantReadTableKeys(const std::string& table, const std::string& system,
                              const std::string& detail);
// The line a failure gains when a source call ran past its limit:
// "O Banco de Dados origem não respondeu em N s ("Query Timeout" de SYSTEM)."
std::string TimeoutLine(const modQODBC::CallWatch::Overrun& overrun, const std::string& system);
// The detail for a key table name that is not a plain identifier.
extern const char kKeyTableNameNotValid[];

} // namespace qdb
