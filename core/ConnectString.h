// The entries of an ODBC connect string, read by its grammar ("KEY=value;",
// a value in braces may hold ";" and "}}" stands for "}"), and the masking of
// its passwords wherever a text may show them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qdb {

struct ConnectStringEntry {
    std::string keyword; // trimmed
    std::string value;   // braces taken off and "}}" read as "}"
    // Where the value is written in the text, braces and anything else up to
    // the entry's ";" included.
    std::size_t valueAt = 0;
    std::size_t valueLength = 0;
};

// Keywords with blanks at an end are trimmed; a piece without "=" or with an
// empty keyword is no entry; a brace left open runs to the end of the text.
std::vector<ConnectStringEntry> ParseConnectString(const std::string& text);

// True for the keywords whose value is a password (PWD, PASSWORD).
bool IsPasswordKeyword(const std::string& keyword);

// The connect string without its password entries (PWD, PASSWORD, with
// their ";"), every other entry as it was written.
std::string WithoutPasswords(const std::string& connectString);

// The connect string with each password value written as "****".
std::string MaskedConnectString(const std::string& connectString);

// text (a driver's diagnostic, a message) with every way a driver may echo
// the connect string's passwords (as written, unbraced, trimmed) replaced by
// "****".
std::string WithoutSecrets(const std::string& text, const std::string& connectString);

} // namespace qdb
