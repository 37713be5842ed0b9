// Systems whose names give one key table: the name rule drops blanks and
// folds case, so "Contas Pagar" and "ContasPagar" both write CONTASPAGARPK,
// and a rebuild of one would replace the other's keys.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

// The same for many systems: the settings read once, each question a lookup.
class SystemsByKeyTable {
public:
    explicit SystemsByKeyTable(const SettingsStore& settings);
    std::vector<std::string> Sharing(const std::string& system) const;

private:
    std::map<std::string, std::vector<std::string>> systems_; // by key table
};

// The registered systems with a Connect String (trimmed, in the settings
// store's order) whose key table is the system's own, the system among them;
// fewer than two when none shares it.
std::vector<std::string> SystemsSharingKeyTable(const SettingsStore& settings,
                                                const std::string& system);

// Why such systems are not rebuilt, naming them and their key table.
std::string SharedKeyTableRefusal(const std::vector<std::string>& systems);

} // namespace qdb
