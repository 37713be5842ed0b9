/*
 * Groups the offered systems by the key table their names produce, so that a clash is found before
 * one rebuild overwrites another's keys. The constructor fills the map once and Sharing only looks
 * it up; SystemsSharingKeyTable builds a whole map for a single question, so loops should keep one
 * SystemsByKeyTable.
 */
#include "rebuild/systems/SharedKeyTable.h"

#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/systems/SystemsOffered.h"

namespace qdb {

SystemsByKeyTable::SystemsByKeyTable(const SettingsStore& settings) {
    // Only a system with a Connect String can be rebuilt, and so replace the table.
    for (const std::string& name : SystemsOffered(settings)) {
        std::vector<std::string>& sharing = systems_[RebuildRun::KeyTableName(name)];
        // The same system registered twice (its name in other case) is one system.
        bool known = false;
        for (const std::string& other : sharing)
            known = known || SameName(other, name);
        if (!known)
            sharing.push_back(name);
    }
}

std::vector<std::string> SystemsByKeyTable::Sharing(const std::string& system) const {
    // Trimmed like the names stored by the constructor; a system that was not offered may still
    // find the group its table name belongs to.
    const auto found = systems_.find(RebuildRun::KeyTableName(TrimSpaces(system)));
    return found == systems_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> SystemsSharingKeyTable(const SettingsStore& settings,
                                                const std::string& system) {
    return SystemsByKeyTable(settings).Sharing(system);
}

std::string SharedKeyTableRefusal(const std::vector<std::string>& systems) {
    std::string names;
    // Joins the names as a sentence would: "A e B" for two, "A, B e C" for three.
    for (std::size_t i = 0; i < systems.size(); ++i)
        names += (i == 0 ? "" : i + 1 == systems.size() ? " e " : ", ") + systems[i];
    return "os sistemas " + names + " gravariam a mesma tabela " +
           RebuildRun::KeyTableName(systems.empty() ? "" : systems.front()) +
           ": nenhum deles foi atualizado; renomeie um deles";
}

} // namespace qdb
