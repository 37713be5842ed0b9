// The command line's side of the runs over all systems (rebuild/AllSystems.h):
// what it says on standard error and prints as the summary.
#pragma once

#include "rebuild/AllSystems.h"

#include <string>
#include <vector>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

// The systems offered; says on standard error, once per key table, which
// systems share one. Empty (and said) when no system can be taken.
std::vector<SystemInAll> TellSystemsForAll(const SettingsStore& settings);

// One line per system, "NAME: RESULT", on standard output.
void PrintSummary(const std::vector<SystemSummary>& summary);

} // namespace qdb::cli
