// SQLite's errors as ODBC diagnostics: the SQLSTATE an ODBC program expects,
// SQLite's extended result code as the native code, a readable message.
#pragma once

#include "driver/Diagnostics.h"

#include <sqlite3.h>

namespace qdb::driver {

OdbcError sqliteError(sqlite3* db, int rc);

struct Translation;
// The error of a statement that SQLite refused: for the statements translated
// here (CREATE, DROP), a missing or existing table, index or field is told
// from the catalogue; the rest as sqliteError.
OdbcError statementError(sqlite3* db, int rc, const Translation& statement);

} // namespace qdb::driver
