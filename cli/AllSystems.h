// What rebuild --all and check --all share: every system a rebuild can take,
// in the settings store's order, those that share a key table refused once by
// name, and one summary line per system at the end.
#pragma once

#include <string>
#include <vector>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

struct SystemInAll {
    std::string name;
    bool refused = false; // shares its key table with another registered system
};

// The systems offered; says on standard error, once per key table, which
// systems share one. Empty (and said) when no system can be taken.
std::vector<SystemInAll> SystemsForAll(const SettingsStore& settings);

struct SystemSummary {
    std::string name;
    std::string result; // e.g. "atualizada", "difere"
};
// One line per system, "NAME: RESULT", on standard output.
void PrintSummary(const std::vector<SystemSummary>& summary);

} // namespace qdb::cli
