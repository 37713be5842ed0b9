/*
 * Compares the key table names derived from the systems' names, not the names themselves, and
 * words the refusal from what it finds. The search leaves out the system asked about and the
 * message puts it back in front, so both calls need the same system.
 */
#include "rebuild/SharedKeyTables.h"

#include "core/Text.h"
#include "rebuild/RebuildRun.h"
#include "rebuild/SystemsOffered.h"

namespace qdb {

std::vector<std::string> SystemsSharingKeyTable(const SettingsStore& settings,
                                                const std::string& system) {
    const std::string table = RebuildRun::KeyTableName(system);
    std::vector<std::string> others;
    for (const std::string& offered : SystemsOffered(settings))
        if (!SameName(offered, system) && RebuildRun::KeyTableName(offered) == table)
            others.push_back(offered);
    return others;
}

std::string SharedKeyTableRefusal(const std::string& system,
                                  const std::vector<std::string>& others) {
    std::string names = system;
    // The last name is joined with " e ": system S with others A and B reads "S, A e B".
    for (std::size_t i = 0; i < others.size(); ++i)
        names += (i + 1 == others.size() ? " e " : ", ") + others[i];
    return "A tabela " + RebuildRun::KeyTableName(system) +
           " é a tabela de chaves dos sistemas " + names +
           ": a atualização de um substituiria a do outro.\nRenomeie um deles, ou remova o "
           "Connect String dos que não devem ser atualizados.";
}

} // namespace qdb
