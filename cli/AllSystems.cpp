#include "cli/AllSystems.h"

#include "cli/CommandSupport.h"

#include <iostream>

namespace qdb::cli {

std::vector<SystemInAll> TellSystemsForAll(const SettingsStore& settings) {
    const SystemsInAll all = qdb::SystemsForAll(settings);
    for (const std::string& refusal : all.refusals)
        std::cerr << kProgram << ": " << refusal << '\n';
    if (all.systems.empty())
        std::cerr << kProgram << ": " << kNoSystemForAll << "\n"
                  << "Registre um com: " << kProgram << " systems add NOME\n";
    return all.systems;
}

void PrintSummary(const std::vector<SystemSummary>& summary) {
    std::cout << SummaryText(summary) << std::flush;
}

} // namespace qdb::cli
