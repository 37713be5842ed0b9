// How many source connections a rebuild reads the keys over: the system's
// "Catalog Connections" setting (section "Connect"), which quibel-keydb's
// --jobs overrides.
#pragma once

#include <optional>
#include <string>

namespace qdb {

class SettingsStore;

inline constexpr int kMaxCatalogConnections = 64;

// A whole number from 1 to kMaxCatalogConnections, blanks around it allowed;
// anything else is no value.
std::optional<int> ParseCatalogConnections(const std::string& text);

// What a refused value is told with; where names it ("--jobs", the setting).
std::string BadCatalogConnections(const std::string& value, const std::string& where);

struct CatalogConnectionsSetting {
    int connections = 1;
    std::string problem; // set when the stored value is refused (connections is then 1)
};
// The stored value of system; none stored (or an empty one) is 1.
CatalogConnectionsSetting ReadCatalogConnections(SettingsStore& settings,
                                                 const std::string& system);

} // namespace qdb
