// SQLite's errors as ODBC diagnostics: the SQLSTATE an ODBC program expects,
// SQLite's extended result code as the native code, a readable message.
#pragma once

#include "driver/Diagnostics.h"

#include <sqlite3.h>

namespace qdb::driver {

OdbcError sqliteError(sqlite3* db, int rc);

} // namespace qdb::driver
