// The rows of a key table sent by one prepared INSERT, whatever the engine.
#pragma once

#include "keydb/KeyRows.h"
#include "odbc/modQODBC.h"

#include <string>

namespace qdb {

// Inserts every row into table on the statement (left closed, its parameters
// released); false with the diagnostic in error and the row's source table in
// failedTable.
bool InsertKeyRows(SQLHSTMT stmt, const std::string& table, const KeyRows& rows,
                   modQODBC::ODBCError& error, std::string& failedTable);

} // namespace qdb
