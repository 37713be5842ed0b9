// Edits of a data source file's text (odbc.ini) that touch one data source's
// section only: every other line, comment and blank line keeps its bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qdb::driver {

using IniEntries = std::vector<std::pair<std::string, std::string>>; // key, value; in file order

// Whether the section of the data source (first of that name, matched without
// regard to case, as unixODBC reads it) names a driver.
bool hasDataSource(const std::string& text, const std::string& dsn);

// The section replaced by one holding exactly these entries, in place; added
// at the end when there is none. Later sections of the same name go.
std::string withDataSource(const std::string& text, const std::string& dsn, const IniEntries& entries);

// These entries set in the (first) section: a key already there keeps its
// line's place, a new one follows the section's last entry.
std::string withEntries(const std::string& text, const std::string& dsn, const IniEntries& entries);

// Every section of that name removed, with the blank line that follows it.
std::string withoutDataSource(const std::string& text, const std::string& dsn);

} // namespace qdb::driver
