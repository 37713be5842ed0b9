// How many source connections a rebuild reads the keys over: the system's
// "Catalog Connections" setting (section "Connect"), which quibel-keydb's
// --jobs overrides; read with the run's other settings
// (rebuild/SystemRunSettings.h).
#pragma once

#include <optional>
#include <string>

namespace qdb {

inline constexpr int kMaxCatalogConnections = 64;

// A whole number from 1 to kMaxCatalogConnections, blanks around it allowed;
// anything else is no value.
std::optional<int> ParseCatalogConnections(const std::string& text);

// What a refused value is told with; where names it ("--jobs", the setting).
std::string BadCatalogConnections(const std::string& value, const std::string& where);

} // namespace qdb
