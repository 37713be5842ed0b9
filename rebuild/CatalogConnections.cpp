/*
 * Turns a text or a system's stored setting into a number of connections, with a refused setting
 * reported as a message beside the default instead of as a failure.
 */
#include "rebuild/CatalogConnections.h"

#include "core/SettingsStore.h"
#include "core/Text.h"

namespace qdb {

std::optional<int> ParseCatalogConnections(const std::string& text) {
    return WholeNumberIn(text, 1, kMaxCatalogConnections);
}

std::string BadCatalogConnections(const std::string& value, const std::string& where) {
    return "o número de conexões do catálogo deve ser um inteiro de 1 a " +
           std::to_string(kMaxCatalogConnections) + " (" + where + ": \"" + value + "\")";
}

CatalogConnectionsSetting ReadCatalogConnections(SettingsStore& settings,
                                                 const std::string& system) {
    const std::string stored = settings.GetSetting(system, "Connect", "Catalog Connections", "");
    CatalogConnectionsSetting setting;
    // Blanks alone count as not set, so they give 1 without a problem.
    if (TrimSpaces(stored).empty())
        return setting;
    // With the limit at 64, "8" gives 8, while "65" leaves 1 and fills problem.
    if (const auto value = ParseCatalogConnections(stored))
        setting.connections = *value;
    else
        setting.problem = BadCatalogConnections(stored, "\"Catalog Connections\" de " + system);
    return setting;
}

} // namespace qdb
