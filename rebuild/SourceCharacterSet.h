// The character set that the run's source connections give names in.
#pragma once

#include "rebuild/DriverIdentity.h"

#include <sql.h>

#include <optional>
#include <string>

namespace qdb {

// The connect string to read the catalogue through instead of connectString,
// when its connection (hdbc) gives names in another character set than the
// UTF-8 that the key table holds; none when it gives UTF-8 already.
//
// odbc-mariadb gives names in the connection's character set (CHARSET=, from
// the connect string or the data source; utf8mb4 when neither says), and in
// latin1 its SQLPrimaryKeys finds no key for a non-ASCII name that its own
// SQLTables gave. The run's connections are made utf8mb4 over the user's
// CHARSET: they read names only, never the data that a CHARSET is chosen for;
// utf8mb4 can write every name the server holds; and the stored connect
// string, which the family's programs use, is left as written.
std::optional<std::string> Utf8NamesConnectString(SQLHDBC hdbc, const std::string& connectString,
                                                  const DriverIdentity& driver);

} // namespace qdb
