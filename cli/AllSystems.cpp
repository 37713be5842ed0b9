/*
 * Gathers the systems that an --all run goes through and prints the closing summary. SystemsForAll
 * keeps a system that shares its key table in the list, marked as refused, so callers must test
 * that flag before working on it. Refusals go to standard error, summary lines to standard output.
 */
#include "cli/AllSystems.h"

#include "cli/CommandSupport.h"
#include "core/Text.h"
#include "rebuild/SharedKeyTable.h"
#include "rebuild/SystemsOffered.h"

#include <algorithm>
#include <iostream>

namespace qdb::cli {

std::vector<SystemInAll> SystemsForAll(const SettingsStore& settings) {
    std::vector<SystemInAll> systems;
    std::vector<std::string> told; // the first system of each group already refused
    for (const std::string& name : SystemsOffered(settings)) {
        const auto sharing = SystemsSharingKeyTable(settings, name);
        SystemInAll system{name, sharing.size() > 1};
        if (system.refused) {
            // If A and B share a table and the group starts with A, A's turn records A, and B's
            // turn finds it and stays silent.
            const bool said = std::any_of(told.begin(), told.end(), [&](const std::string& first) {
                return SameName(first, sharing.front());
            });
            if (!said) {
                std::cerr << kProgram << ": " << SharedKeyTableRefusal(sharing) << '\n';
                told.push_back(sharing.front());
            }
        }
        systems.push_back(system);
    }
    if (systems.empty())
        std::cerr << kProgram << ": nenhum sistema registrado tem Connect String\n"
                  << "Registre um com: " << kProgram << " systems add NOME\n";
    return systems;
}

void PrintSummary(const std::vector<SystemSummary>& summary) {
    for (const SystemSummary& line : summary)
        std::cout << line.name << ": " << line.result << '\n';
    std::cout << std::flush;
}

} // namespace qdb::cli
