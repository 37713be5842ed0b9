// "Situação dos sistemas...": what each registered system's row says, worked
// out without widgets. The window shows these texts as they stand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qdb {

class SettingsStore;
struct KeyTableCheckResult;

struct RegisteredSystem {
    std::string name;           // trimmed
    bool connectString = false; // as a rebuild offers it (rebuild/SystemsOffered.h)
    std::string keyTable;       // its key table's name
};
// Every registered system, each once, in the settings store's order.
std::vector<RegisteredSystem> RegisteredSystems(const SettingsStore& settings);

struct KeyTableSize {
    enum State { Rows, Missing, Unreadable };
    State state = Unreadable;
    std::size_t rows = 0;
    std::string reason; // Unreadable: why, as a check says it
};
// The key table's rows counted, read from the key database the settings name
// (the file in keyDatabaseDir or the server) without writing.
KeyTableSize ReadKeyTableSize(const SettingsStore& settings, const std::string& keyDatabaseDir,
                              const std::string& keyTable);

// "VENDASPK (3 linhas)", "não existe", "VENDASPK (não foi possível ler)".
std::string KeyTableText(const std::string& keyTable, const KeyTableSize& size);

// Before the first check.
inline constexpr const char* kNotCheckedYet = "—";
// A check's outcome: "atualizada", "difere: N tabelas", "sem tabela", or
// "não foi possível verificar: " and reason (what the check reported) on one
// line. The number counts each table whose key differs once.
std::string SituationText(const KeyTableCheckResult& result, const std::string& reason);

} // namespace qdb
