// How a rebuild reads its tables' keys: the system's "Catalog Method" setting
// (section "Connect"), which quibel-keydb's --catalog-method overrides.
#pragma once

#include <optional>
#include <string>

namespace qdb {

class SettingsStore;

enum class CatalogMethod {
    Auto,       // the engine's dictionary where the engine is known, else per table
    Dictionary, // the engine's dictionary, or the run fails
    PerTable,   // one catalogue call per table (SQLPrimaryKeys)
};

// "auto", "dictionary" or "per-table", without regard to case, blanks around
// it allowed; anything else is no value.
std::optional<CatalogMethod> ParseCatalogMethod(const std::string& text);
const char* CatalogMethodName(CatalogMethod method);

// What a refused value is told with; where names it ("--catalog-method", the setting).
std::string BadCatalogMethod(const std::string& value, const std::string& where);

struct CatalogMethodSetting {
    CatalogMethod method = CatalogMethod::Auto;
    std::string problem; // set when the stored value is refused (method is then Auto)
};
// The stored value of system; none stored (or an empty one) is Auto.
CatalogMethodSetting ReadCatalogMethod(SettingsStore& settings, const std::string& system);

} // namespace qdb
