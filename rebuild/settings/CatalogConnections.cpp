/*
 * Parses a connection count and words its refusal; both use kMaxCatalogConnections, so the range
 * told to the user is the one enforced.
 */
#include "rebuild/settings/CatalogConnections.h"

#include "core/Text.h"

namespace qdb {

std::optional<int> ParseCatalogConnections(const std::string& text) {
    return WholeNumberIn(text, 1, kMaxCatalogConnections);
}

std::string BadCatalogConnections(const std::string& value, const std::string& where) {
    return "o número de conexões do catálogo deve ser um inteiro de 1 a " +
           std::to_string(kMaxCatalogConnections) + " (" + where + ": \"" + value + "\")";
}

} // namespace qdb
