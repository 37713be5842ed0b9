#include "cli/AllSystems.h"

#include "cli/ChildRuns.h"
#include "cli/CommandSupport.h"
#include "cli/StopSignals.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/DriverLibraries.h"

#include <charconv>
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

namespace {

inline constexpr int kMaxSystemsAtOnce = 64;

} // namespace

std::string SystemsAtOnce(const Request& request, int& atOnce) {
    atOnce = 1;
    if (!request.systemsAtOnce)
        return {};
    const std::string text = TrimSpaces(*request.systemsAtOnce);
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || parsed < 1 ||
        parsed > kMaxSystemsAtOnce)
        return "o número de sistemas de uma vez deve ser um inteiro de 1 a " +
               std::to_string(kMaxSystemsAtOnce) + " (--systems-at-once: \"" +
               *request.systemsAtOnce + "\")";
    atOnce = parsed;
    return {};
}

int RunSystems(const SettingsStore& settings, const std::vector<SystemInAll>& systems, int atOnce,
               const SystemPart& part, const std::string& failed,
               std::vector<std::string>& outcomes) {
    outcomes.assign(systems.size(), failed);
    // One load of each driver for every system: the driver manager would
    // unload it at each system's end and load it again for the next, and a
    // child would load its own.
    std::vector<std::string> connectStrings;
    for (const SystemInAll& system : systems)
        if (!system.refused)
            connectStrings.push_back(
                settings.GetSetting(system.name, "Connect", "Connect String", ""));
    PreloadDriverLibraries(connectStrings);
    std::vector<std::size_t> children; // the systems that run in a child, by index
    for (std::size_t i = 0; i < systems.size(); ++i) {
        int status = 0;
        if (systems[i].refused)
            outcomes[i] = part(systems[i], status);
        else
            children.push_back(i);
    }
    // One after another in one child, whose output is shown as it goes: a
    // system whose source call would not come back ends that child only.
    const bool live = atOnce <= 1;
    const StopSignals stopSignals;
    RunChildren(
        children.size(), atOnce, live,
        [&](std::size_t k, int& status) { return part(systems[children[k]], status); },
        [&](std::size_t k, const ChildRun& run) {
            std::cout << run.out << std::flush;
            std::cerr << run.err << std::flush;
            if (!run.outcome.empty())
                outcomes[children[k]] = run.outcome;
        });
    return StopSignals::Received() != 0 ? 128 + StopSignals::Received() : 0;
}

} // namespace qdb::cli
