/*
 * Turns a setting's text into a catalogue method and back; parsing compares against
 * CatalogMethodName, so each spelling is kept in one place.
 */
#include "rebuild/settings/CatalogMethod.h"

#include "core/Text.h"

namespace qdb {

std::optional<CatalogMethod> ParseCatalogMethod(const std::string& text) {
    const std::string name = FoldCase(TrimSpaces(text));
    // A new method must be added to this list as well as to the switch, or its name is refused.
    for (const CatalogMethod method :
         {CatalogMethod::Auto, CatalogMethod::Dictionary, CatalogMethod::PerTable})
        if (name == CatalogMethodName(method))
            return method;
    return std::nullopt;
}

const char* CatalogMethodName(CatalogMethod method) {
    switch (method) {
    case CatalogMethod::Dictionary:
        return "dictionary";
    case CatalogMethod::PerTable:
        return "per-table";
    case CatalogMethod::Auto:
        break;
    }
    return "auto";
}

std::string BadCatalogMethod(const std::string& value, const std::string& where) {
    return "o método de catálogo deve ser auto, dictionary ou per-table (" + where + ": \"" +
           value + "\")";
}

} // namespace qdb
