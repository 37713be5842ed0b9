/*
 * Each function joins a fixed Portuguese sentence, the names it is given and the caller's detail
 * into one text; nothing is shown, logged or thrown here, so the caller decides what becomes of
 * it.
 */
#include "rebuild/RunMessages.h"

#include "core/Geral.h"

namespace qdb {

const char kKeyTableNameNotValid[] =
    "O nome da tabela não é válido: use somente letras, dígitos e \"_\", sem começar por um "
    "dígito.";

std::string CantConnectToKeyDatabase(const std::string& detail) {
    return std::string("Não foi possível conectar com o ") + kKeyDatabaseFileName + "\n" + detail;
}

// The detail is appended as it comes: an empty one leaves the text ending in its line feed.
std::string CantCreateKeyTable(const std::string& keyTable, const std::string& detail) {
    return "Não foi possível criar a tabela " + keyTable + " no Sorvil.mdb\n" + detail;
}

std::string CantReadKeyTable(const std::string& keyTable, const std::string& detail) {
    return "Não foi possível ler a tabela " + keyTable + " do " + kKeyDatabaseFileName + "\n" +
           detail;
}

std::string CantReadTableKeys(const std::string& table, const std::string& system,
                              const std::string& detail) {
    return "Não foi possível obter as Primary Keys da tabela " + table + " do sistema" + system +
           "\n\n" + detail;
}

} // namespace qdb
