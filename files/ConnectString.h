// The grammar of an ODBC connect string ("KEY=value;", a value in braces may
// hold ";" and "}}" stands for "}"), read and written the same way by the key
// database driver and by every program above it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qdb::files {

// The blanks trimmed off a keyword (of a connect string or an installer's
// attribute list).
inline constexpr std::string_view kKeywordBlanks = " \t\r\n";

struct ConnectStringEntry {
    std::string keyword; // trimmed
    std::string value;   // braces taken off and "}}" read as "}"
    // Where the value is written in the text, braces and anything else up to
    // the entry's ";" included.
    std::size_t valueAt = 0;
    std::size_t valueLength = 0;
};

// A piece without "=" or with an empty keyword is no entry; a brace left open
// runs to the end of the text.
std::vector<ConnectStringEntry> parseConnectString(std::string_view text);

// The value in braces, "}" doubled inside.
std::string bracedValue(std::string_view value);
// The value as a connect string holds it: plain, or braced where ";", a brace
// or spaces at either end would change what it says.
std::string connectStringValue(std::string_view value);

} // namespace qdb::files
