/*
 * Holds keyword/value pairs in the order they came, read from either of two text forms and written
 * back as a connect string. Lookups and changes go through a linear search that stops at the first
 * matching keyword, so a repeated keyword stays in the list without effect on get.
 */
#include "driver/ConnectString.h"

#include "driver/Utf8.h"
#include "files/ConnectString.h"
#include "files/Trim.h"

#include <cstring>

namespace qdb::driver {

Attributes Attributes::fromConnectString(const std::string& text) {
    Attributes result;
    for (auto& entry : files::parseConnectString(text))
        result.entries_.emplace_back(std::move(entry.keyword), std::move(entry.value));
    return result;
}

Attributes Attributes::fromAttributeList(const char* list) {
    Attributes result;
    if (!list)
        return result;
    // Each step passes one entry and its NUL; the empty string after the last entry ends the loop.
    for (const char* p = list; *p; p += std::strlen(p) + 1) {
        std::string entry(p);
        size_t eq = entry.find('=');
        // Without "=", eq is npos and the whole entry becomes the keyword, with an empty value.
        std::string key = files::trimmed(entry.substr(0, eq), files::kKeywordBlanks);
        std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        if (!key.empty())
            result.entries_.emplace_back(key, value);
    }
    return result;
}

std::optional<std::string> Attributes::get(const std::string& keyword) const {
    for (const auto& [k, v] : entries_)
        if (equalsIgnoreCase(k, keyword))
            return v;
    return std::nullopt;
}

void Attributes::set(const std::string& keyword, const std::string& value) {
    // Changes the same occurrence that get reads.
    for (auto& [k, v] : entries_)
        if (equalsIgnoreCase(k, keyword)) {
            v = value;
            return;
        }
    entries_.emplace_back(keyword, value);
}

std::string Attributes::toConnectString() const {
    std::string out;
    for (const auto& [k, v] : entries_)
        out += k + "=" + (equalsIgnoreCase(k, "DRIVER") ? files::bracedValue(v) : files::connectStringValue(v)) + ";";
    return out;
}

} // namespace qdb::driver
