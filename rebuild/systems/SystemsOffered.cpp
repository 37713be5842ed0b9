/*
 * Filters the registered entries down to those with a Connect String, looked up under the trimmed
 * name; a listing without a value gives an empty result, the same as no systems at all.
 */
#include "rebuild/systems/SystemsOffered.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"

namespace qdb {

std::vector<std::string> SystemsOffered(const SettingsStore& settings) {
    std::vector<std::string> offered;
    const auto systems = settings.ListSystems();
    if (!systems)
        return offered;
    for (const std::string& entry : *systems) {
        const std::string name = TrimSpaces(entry);
        if (!settings.GetSetting(name, "CONNECT", "Connect String", "").empty())
            offered.push_back(name);
    }
    return offered;
}

} // namespace qdb
