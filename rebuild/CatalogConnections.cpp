#include "rebuild/CatalogConnections.h"

#include "core/SettingsStore.h"
#include "core/Text.h"

#include <charconv>

namespace qdb {

std::optional<int> ParseCatalogConnections(const std::string& text) {
    const std::string digits = TrimSpaces(text);
    int value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes a leading "-": only digits are a count.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop != end || value < 1 || value > kMaxCatalogConnections)
        return std::nullopt;
    return value;
}

std::string BadCatalogConnections(const std::string& value, const std::string& where) {
    return "o número de conexões do catálogo deve ser um inteiro de 1 a " +
           std::to_string(kMaxCatalogConnections) + " (" + where + ": \"" + value + "\")";
}

CatalogConnectionsSetting ReadCatalogConnections(SettingsStore& settings,
                                                 const std::string& system) {
    const std::string stored = settings.GetSetting(system, "Connect", "Catalog Connections", "");
    CatalogConnectionsSetting setting;
    if (TrimSpaces(stored).empty())
        return setting;
    if (const auto value = ParseCatalogConnections(stored))
        setting.connections = *value;
    else
        setting.problem = BadCatalogConnections(stored, "\"Catalog Connections\" de " + system);
    return setting;
}

} // namespace qdb
