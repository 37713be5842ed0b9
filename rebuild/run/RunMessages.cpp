/*
 * Builds the Portuguese texts for the key database, the reading of a table's keys and a source
 * call that ran too long. The functions are pure: they join their arguments into a string and
 * leave showing or logging it to the caller. Detail is appended as given, so secrets must be taken
 * out before the call.
 */
#include "rebuild/run/RunMessages.h"

#include "core/Geral.h"

namespace qdb {

const char kKeyTableNameNotValid[] =
    "O nome da tabela não é válido: use somente letras, dígitos e \"_\", sem começar por um "
    "dígito.";

std::string CantConnectToKeyDatabase(const std::string& detail, const std::string& where) {
    return "Não foi possível conectar com o " + (where.empty() ? kKeyDatabaseFileName : where) +
           "\n" + detail;
}

std::string ConnectingToKeyDatabase(const std::string& where) {
    return "Conectando com o " + (where.empty() ? kKeyDatabaseFileName : where) + " ...";
}

// An empty where falls back to a file name of its own here, not to kKeyDatabaseFileName as in the
// neighbouring messages.
std::string CantCreateKeyTable(const std::string& keyTable, const std::string& detail,
                               const std::string& where) {
    return "Não foi possível criar a tabela " + keyTable + " no " +
           (where.empty() ? "Sorvil.mdb" : where) + "\n" + detail;
}

std::string CantReadKeyTable(const std::string& keyTable, const std::string& detail,
                             const std::string& where) {
    return "Não foi possível ler a tabela " + keyTable + " do " +
           (where.empty() ? kKeyDatabaseFileName : where) + "\n" + detail;
}

std::string CantReadTableKeys(const std::string& table, const std::string& system,
                              const std::string& detail) {
    return "Não foi possível obter as Primary Keys da tabela " + table + " do sistema " + system +
           "\n\n" + detail;
}

// Any kind other than Connect is worded as a query: 30 seconds on a Connect gives 30 s ("Login
// Timeout" de SYSTEM).
std::string TimeoutLine(const modQODBC::CallWatch::Overrun& overrun, const std::string& system) {
    using modQODBC::CallWatch;
    return "O Banco de Dados origem não respondeu em " + std::to_string(overrun.seconds) +
           " s (\"" + (overrun.kind == CallWatch::Kind::Connect ? "Login" : "Query") +
           " Timeout\" de " + system + ").";
}

} // namespace qdb
