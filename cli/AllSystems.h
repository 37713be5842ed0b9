// What rebuild --all and check --all share: every system a rebuild can take,
// in the settings store's order, those that share a key table refused once by
// name, each system's run (up to --systems-at-once of them at a time), and one
// summary line per system at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

struct Request;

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

// How many systems an --all command runs at once (--systems-at-once, default
// 1): gives why a count is refused ("" when it is not).
std::string SystemsAtOnce(const Request& request, int& atOnce);

// One system's part of an --all command: gives its outcome, a text the
// command reads back (the same whether the part ran in this process or in a
// child), and sets status to its exit status.
using SystemPart = std::function<std::string(const SystemInAll& system, int& status)>;

// Runs part for every system, outcomes in the systems' order. With atOnce 1
// one after another in this process; else each system but a refused one in a
// child process of its own, up to atOnce at a time, whose standard output and
// error are printed whole, in the systems' order; failed stands for the
// outcome of a child that gave none. Gives 128 + the signal when SIGINT or
// SIGTERM stopped them, else 0.
int RunSystems(const SettingsStore& settings, const std::vector<SystemInAll>& systems, int atOnce,
               const SystemPart& part, const std::string& failed,
               std::vector<std::string>& outcomes);

} // namespace qdb::cli
