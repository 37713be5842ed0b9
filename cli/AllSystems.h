// The command line's side of the runs over all systems (rebuild/systems/AllSystems.h):
// what it says on standard error and prints as the summary, and each
// system's run, up to --systems-at-once of them at a time.
#pragma once

#include "rebuild/systems/AllSystems.h"

#include <functional>
#include <string>
#include <vector>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

struct Request;

// The systems offered; says on standard error, once per key table, which
// systems share one. Empty (and said) when no system can be taken.
std::vector<SystemInAll> TellSystemsForAll(const SettingsStore& settings);

// One line per system, "NAME: RESULT", on standard output.
void PrintSummary(const std::vector<SystemSummary>& summary);

// How many systems an --all command runs at once (--systems-at-once, default
// 1): gives why a count is refused ("" when it is not).
std::string SystemsAtOnce(const Request& request, int& atOnce);

// One system's part of an --all command: gives its outcome, a text the
// command reads back (the same whether the part ran in this process or in a
// child), and sets status to its exit status.
using SystemPart = std::function<std::string(const SystemInAll& system, int& status)>;

// Runs part for every system, outcomes in the systems' order: a refused
// system in this process, the others in child processes (ChildRuns.h), up to
// atOnce at a time. With atOnce 1 one after another, their output shown as
// it comes; else each system's standard output and error printed whole, in
// the systems' order. failed stands for the outcome of a system whose child
// gave none (it ended within the system's run: the other systems still run).
// Gives 128 + the signal when SIGINT or SIGTERM stopped them, else 0.
int RunSystems(const SettingsStore& settings, const std::vector<SystemInAll>& systems, int atOnce,
               const SystemPart& part, const std::string& failed,
               std::vector<std::string>& outcomes);

} // namespace qdb::cli
