// The rows of a key table sent by one prepared INSERT, whatever the engine.
#pragma once

#include "keydb/KeyRows.h"
#include "odbc/modQODBC.h"

#include <cstddef>
#include <string>

namespace qdb {

// Rows sent by one SQLExecute where the driver takes arrays of parameters:
// past a few hundred the calls saved no longer show.
inline constexpr std::size_t kKeyRowsPerCall = 512;

// Inserts every row into table on the statement (left closed, its parameters
// released, one set of parameters a run again); false with the diagnostic in
// error and the row's source table in failedTable. Up to rowsPerCall rows go
// in one call where the driver takes arrays of parameters, else one a call.
bool InsertKeyRows(SQLHSTMT stmt, const std::string& table, const KeyRows& rows,
                   modQODBC::ODBCError& error, std::string& failedTable,
                   std::size_t rowsPerCall = kKeyRowsPerCall);

} // namespace qdb
