#include "files/ConnectString.h"

#include "files/Trim.h"

#include <algorithm>

namespace qdb::files {

std::vector<ConnectStringEntry> parseConnectString(std::string_view text) {
    std::vector<ConnectStringEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t eq = text.find('=', at);
        const std::size_t semi = text.find(';', at);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            if (semi == std::string_view::npos)
                break;
            at = semi + 1;
            continue;
        }
        ConnectStringEntry entry;
        entry.keyword = trimmed(text.substr(at, eq - at), kKeywordBlanks);
        entry.valueAt = eq + 1;
        std::size_t end; // the entry's ";", or the end of the text
        const std::size_t first = text.find_first_not_of(' ', eq + 1);
        if (first != std::string_view::npos && text[first] == '{') {
            std::size_t k = first + 1;
            for (; k < text.size(); ++k) {
                if (text[k] != '}') {
                    entry.value += text[k];
                } else if (k + 1 < text.size() && text[k + 1] == '}') {
                    entry.value += '}';
                    ++k;
                } else {
                    ++k;
                    break;
                }
            }
            end = std::min(text.find(';', k), text.size());
        } else {
            end = std::min(text.find(';', eq + 1), text.size());
            entry.value = text.substr(eq + 1, end - eq - 1);
        }
        entry.valueLength = end - entry.valueAt;
        if (!entry.keyword.empty())
            entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

std::string bracedValue(std::string_view value) {
    std::string braced = "{";
    for (char c : value)
        braced += c == '}' ? std::string("}}") : std::string(1, c);
    return braced + "}";
}

std::string connectStringValue(std::string_view value) {
    const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    return plain ? std::string(value) : bracedValue(value);
}

} // namespace qdb::files
