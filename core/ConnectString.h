// The masking of a connect string's passwords wherever a text may show them
// (its grammar: files/ConnectString.h).
#pragma once

#include <string>

namespace qdb {

// True for the keywords whose value is a password (PWD, PASSWORD).
bool IsPasswordKeyword(const std::string& keyword);

// The connect string without its password entries (PWD, PASSWORD, with
// their ";"), every other entry as it was written.
std::string WithoutPasswords(const std::string& connectString);

// The connect string with every entry of keyword (matched without regard to
// case) taken out and "keyword=value" at its end.
std::string WithEntry(const std::string& connectString, const std::string& keyword,
                      const std::string& value);

// The connect string with each password value written as "****".
std::string MaskedConnectString(const std::string& connectString);

// text (a driver's diagnostic, a message) with every way a driver may echo
// the connect string's passwords (as written, unbraced, trimmed) replaced by
// "****".
std::string WithoutSecrets(const std::string& text, const std::string& connectString);

} // namespace qdb
