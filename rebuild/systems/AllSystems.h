// What every run over all systems shares (rebuild --all, check --all and the
// window's "Atualizar todos"): every system a rebuild can take, in the
// settings store's order, those that share a key table refused, and one
// summary line per system at the end.
#pragma once

#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

struct SystemInAll {
    std::string name;
    bool refused = false; // shares its key table with another registered system
};

struct SystemsInAll {
    std::vector<SystemInAll> systems;
    std::vector<std::string> refusals; // why, once per shared key table
};
// The systems offered; none when no system can be taken (kNoSystemForAll says so).
SystemsInAll SystemsForAll(const SettingsStore& settings);
inline constexpr const char* kNoSystemForAll = "nenhum sistema registrado tem Connect String";

// A refused system's summary line.
std::string RefusedInAll(const std::string& system);

enum class Rebuilt { Done, AlreadyCurrent, Failed };
// A rebuilt system's summary line: "atualizada", "já estava atualizada", "falhou".
std::string RebuiltInAll(Rebuilt rebuilt);

struct SystemSummary {
    std::string name;
    std::string result; // e.g. "atualizada", "difere"
};
// One line per system, "NAME: RESULT\n".
std::string SummaryText(const std::vector<SystemSummary>& summary);

} // namespace qdb
