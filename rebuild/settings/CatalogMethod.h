// How a rebuild reads its tables' keys: the system's "Catalog Method" setting
// (section "Connect"), which quibel-keydb's --catalog-method overrides; read with the run's
// other settings (rebuild/SystemRunSettings.h).
#pragma once

#include <optional>
#include <string>

namespace qdb {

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

} // namespace qdb
