// A system's key table read back from the key database, through a read-only
// connection to the file: no data source, no write, no lock held past the read.
#pragma once

#include "keydb/KeyTableRow.h"
#include "odbc/modQODBC.h"

#include <string>
#include <vector>

namespace qdb {

enum class KeyTableRead { Read, Missing, ConnectFailed, ReadFailed };

// The driver's own connect string for the file, opened read-only.
std::string ReadOnlyKeyConnectString(const std::string& keyDatabaseFile);

// Whether the file opens as a key database for a reader; false with the
// driver's reason (not a key database, a damaged file, an interrupted update).
bool OpensAsKeyDatabase(const std::string& keyDatabaseFile, std::string& reason);

// Fills rows with the table's rows, TABELA and CAMPO without the CHAR padding.
// On a failure errorText holds the driver's diagnostic.
KeyTableRead ReadKeyTable(const std::string& keyDatabaseFile, const std::string& table,
                          std::vector<KeyTableRow>& rows, std::string& errorText);

// Runs SELECT TABELA, CAMPO, ORDEM FROM table on the statement and fetches
// its rows as ReadKeyTable does: Read, or ReadFailed with the diagnostic.
KeyTableRead SelectKeyTable(SQLHSTMT stmt, const std::string& table, std::vector<KeyTableRow>& rows,
                            modQODBC::ErrorOut errorText);

} // namespace qdb
