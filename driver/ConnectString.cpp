/*
 * Turns connect strings and NUL-separated attribute lists into an ordered list of keyword/value
 * pairs, and that list back into a connect string. Both parsers append pairs as they come,
 * duplicates included, so a repeated keyword stays in the list while lookups stop at its first
 * entry. Writing doubles each closing brace inside a braced value, which is what the connect
 * string parser undoes.
 */
#include "driver/ConnectString.h"

#include "driver/Utf8.h"

#include <cstring>

namespace qdb::driver {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

Attributes Attributes::fromConnectString(const std::string& text) {
    Attributes result;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        size_t semi = text.find(';', i);
        // The next "=" belongs to a later piece when a ";" comes first. In "junk;DBQ=a" eq is 8
        // and semi is 4, so i moves to 5 and the next round reads DBQ.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            // A piece without "=": nothing to keep.
            if (semi == std::string::npos)
                break;
            i = semi + 1;
            continue;
        }
        std::string key = trim(text.substr(i, eq - i));
        size_t v = eq + 1;
        std::string value;
        size_t firstNonBlank = text.find_first_not_of(' ', v);
        // Blanks before the brace are skipped, while an unbraced value keeps its leading blanks.
        // "DBQ={a;}}b}" gives "a;}b": the ";" is plain text inside braces.
        if (firstNonBlank != std::string::npos && text[firstNonBlank] == '{') {
            // Braced value: "}}" stands for one "}".
            size_t k = firstNonBlank + 1;
            while (k < text.size()) {
                if (text[k] == '}') {
                    if (k + 1 < text.size() && text[k + 1] == '}') {
                        value += '}';
                        k += 2;
                        continue;
                    }
                    ++k;
                    break;
                }
                value += text[k++];
            }
            // Text between the closing brace and the next ";" is dropped.
            size_t next = text.find(';', k);
            i = next == std::string::npos ? text.size() : next + 1;
        } else {
            size_t end = text.find(';', v);
            value = text.substr(v, end == std::string::npos ? std::string::npos : end - v);
            i = end == std::string::npos ? text.size() : end + 1;
        }
        if (!key.empty())
            result.entries_.emplace_back(key, value);
    }
    return result;
}

Attributes Attributes::fromAttributeList(const char* list) {
    Attributes result;
    if (!list)
        return result;
    // Stepping over each entry and its NUL lands on the next one. An empty entry, the second of
    // two NULs in a row, ends the list.
    for (const char* p = list; *p; p += std::strlen(p) + 1) {
        std::string entry(p);
        size_t eq = entry.find('=');
        // Without "=" the whole entry becomes the keyword with an empty value, whereas
        // fromConnectString drops such a piece.
        std::string key = trim(entry.substr(0, eq));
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

// Replaces the first match, the one get() returns, and keeps its place in the order.
void Attributes::set(const std::string& keyword, const std::string& value) {
    for (auto& [k, v] : entries_)
        if (equalsIgnoreCase(k, keyword)) {
            v = value;
            return;
        }
    entries_.emplace_back(keyword, value);
}

std::string Attributes::toConnectString() const {
    std::string out;
    for (const auto& [k, v] : entries_) {
        out += k + "=";
        bool braced = equalsIgnoreCase(k, "DRIVER") || v.find_first_of(";{}") != std::string::npos ||
                      (!v.empty() && (v.front() == ' ' || v.back() == ' '));
        if (braced) {
            out += '{';
            for (char c : v)
                out += c == '}' ? std::string("}}") : std::string(1, c);
            out += '}';
        } else {
            out += v;
        }
        out += ';';
    }
    return out;
}

} // namespace qdb::driver
