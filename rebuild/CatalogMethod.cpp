/*
 * Converts the catalogue method between its text and its enum value, and reads it from a system's
 * settings, where a refused text leaves Auto and a message.
 */
#include "rebuild/CatalogMethod.h"

#include "core/SettingsStore.h"
#include "core/Text.h"

namespace qdb {

std::optional<CatalogMethod> ParseCatalogMethod(const std::string& text) {
    const std::string name = FoldCase(TrimSpaces(text));
    // Matching goes through CatalogMethodName, so a new method needs an entry in this list as well
    // as a case there, with its name in folded form.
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
    // Auto comes here by its break, as would a value outside the enum.
    return "auto";
}

std::string BadCatalogMethod(const std::string& value, const std::string& where) {
    return "o método de catálogo deve ser auto, dictionary ou per-table (" + where + ": \"" +
           value + "\")";
}

CatalogMethodSetting ReadCatalogMethod(SettingsStore& settings, const std::string& system) {
    const std::string stored = settings.GetSetting(system, "Connect", "Catalog Method", "");
    CatalogMethodSetting setting;
    // A blank setting is taken as unset, before the parser could refuse it.
    if (TrimSpaces(stored).empty())
        return setting;
    if (const auto method = ParseCatalogMethod(stored))
        setting.method = *method;
    else
        setting.problem = BadCatalogMethod(stored, "\"Catalog Method\" de " + system);
    return setting;
}

} // namespace qdb
