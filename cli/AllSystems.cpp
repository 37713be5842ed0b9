#include "cli/AllSystems.h"

#include "cli/CommandSupport.h"
#include "core/Text.h"

#include <iostream>

namespace qdb::cli {

std::vector<SystemInAll> TellSystemsForAll(const SettingsStore& settings) {
    const SystemsInAll all = qdb::SystemsForAll(settings);
    for (const std::string& refusal : all.refusals)
        Tell(refusal);
    if (all.systems.empty())
        std::cerr << kProgram << ": " << kNoSystemForAll << "\n"
                  << "Registre um com: " << kProgram << " systems add NOME\n";
    return all.systems;
}

void PrintSummary(const std::vector<SystemSummary>& summary) {
    for (const SystemSummary& line : summary)
        std::cout << EscapeControls(line.name) << ": " << EscapeControls(line.result) << '\n';
    std::cout << std::flush;
}

} // namespace qdb::cli
