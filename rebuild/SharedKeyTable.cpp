#include "rebuild/SharedKeyTable.h"

#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/RebuildRun.h"
#include "rebuild/SystemsOffered.h"

namespace qdb {

std::vector<std::string> SystemsSharingKeyTable(const SettingsStore& settings,
                                                const std::string& system) {
    // Only a system with a Connect String can be rebuilt, and so replace the table.
    return SystemsSharingKeyTable(SystemsOffered(settings), system);
}

std::vector<std::string> SystemsSharingKeyTable(const std::vector<std::string>& offered,
                                                const std::string& system) {
    const std::string keyTable = RebuildRun::KeyTableName(TrimSpaces(system));
    std::vector<std::string> sharing;
    for (const std::string& name : offered) {
        if (RebuildRun::KeyTableName(name) != keyTable)
            continue;
        // The same system registered twice (its name in other case) is one system.
        bool known = false;
        for (const std::string& other : sharing)
            known = known || SameName(other, name);
        if (!known)
            sharing.push_back(name);
    }
    return sharing;
}

std::string SharedKeyTableRefusal(const std::vector<std::string>& systems) {
    std::string names;
    for (std::size_t i = 0; i < systems.size(); ++i)
        names += (i == 0 ? "" : i + 1 == systems.size() ? " e " : ", ") + systems[i];
    return "os sistemas " + names + " gravariam a mesma tabela " +
           RebuildRun::KeyTableName(systems.empty() ? "" : systems.front()) +
           ": nenhum deles foi atualizado; renomeie um deles";
}

} // namespace qdb
