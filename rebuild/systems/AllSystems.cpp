/*
 * Builds what a run over every system needs: the systems with their refusals first, then the words
 * for each result and the closing summary. SystemsForAll asks one SystemsByKeyTable about each
 * offered name and marks those whose table has several owners, but keeps them in the list so that
 * they still get a summary line.
 */
#include "rebuild/systems/AllSystems.h"

#include "core/Text.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/systems/SharedKeyTable.h"
#include "rebuild/systems/SystemsOffered.h"

#include <algorithm>

namespace qdb {

SystemsInAll SystemsForAll(const SettingsStore& settings) {
    SystemsInAll all;
    std::vector<std::string> told;                // the first system of each group already refused
    const SystemsByKeyTable byKeyTable(settings); // once for all: linear in the systems
    for (const std::string& name : SystemsOffered(settings)) {
        const auto sharing = byKeyTable.Sharing(name);
        // The list includes the system itself, so a table of its own gives size 1 and only 2 or
        // more refuses it.
        SystemInAll system{name, sharing.size() > 1};
        if (system.refused) {
            // Every member of a group gets the same list, so its first name can stand for the
            // group: two systems on one table add one refusal, not two.
            const bool said = std::any_of(told.begin(), told.end(), [&](const std::string& first) {
                return SameName(first, sharing.front());
            });
            if (!said) {
                all.refusals.push_back(SharedKeyTableRefusal(sharing));
                told.push_back(sharing.front());
            }
        }
        all.systems.push_back(system);
    }
    return all;
}

std::string RefusedInAll(const std::string& system) {
    return "recusado: a tabela " + RebuildRun::KeyTableName(system) + " é também de outro sistema";
}

std::string RebuiltInAll(Rebuilt rebuilt) {
    switch (rebuilt) {
    case Rebuilt::Done:
        return "atualizada";
    case Rebuilt::AlreadyCurrent:
        return "já estava atualizada";
    case Rebuilt::Failed:
        break;
    }
    return "falhou";
}

std::string SummaryText(const std::vector<SystemSummary>& summary) {
    std::string text;
    for (const SystemSummary& line : summary)
        text += line.name + ": " + line.result + "\n";
    return text;
}

} // namespace qdb
