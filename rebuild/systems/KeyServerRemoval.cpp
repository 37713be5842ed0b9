/*
 * Turns the registered names into key table names and passes them to RemoveKeyServerTables; the
 * question is built separately, so the caller must ask it before removing.
 */
#include "rebuild/systems/KeyServerRemoval.h"

#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/run/RebuildRun.h"

namespace qdb {

std::vector<std::string> RegisteredKeyTables(const SettingsStore& settings) {
    std::vector<std::string> tables;
    // A listing without a value counts as no systems, which leaves the list of tables empty.
    for (const std::string& system : settings.ListSystems().value_or(std::vector<std::string>{}))
        if (std::string table = RebuildRun::KeyTableName(TrimSpaces(system));
            RebuildRun::IsPlainIdentifier(table))
            tables.push_back(std::move(table));
    return tables;
}

std::string KeyServerRemovalQuestion(const KeyServerOutcome& server) {
    return "Deseja realmente apagar as tabelas de Primary Keys do " + server.Text() + "?";
}

KeyServerOutcome RemoveRegisteredKeyTables(SettingsStore& settings) {
    return RemoveKeyServerTables(settings, RegisteredKeyTables(settings));
}

} // namespace qdb
