// The character set a MariaDB connection gives names in.
#pragma once

#include <sql.h>

#include <optional>
#include <string>

namespace modQODBC {

// The connect string to connect with instead of connectString when the
// MariaDB connection hdbc gives names in another character set than UTF-8;
// none when it gives UTF-8 already.
//
// odbc-mariadb gives names in the connection's character set (CHARSET=, from
// the connect string or the data source; utf8mb4 when neither says): in
// latin1 its SQLPrimaryKeys finds no key for a non-ASCII name its own
// SQLTables gave, and a name written to a key table through it is stored
// encoded twice. Our connections are made utf8mb4 over the user's CHARSET:
// they read and write names, never the data a CHARSET is chosen for; utf8mb4
// holds every name the server does; and the stored connect strings, which
// the family's programs use, are left as written.
std::optional<std::string> MariaDbUtf8NamesConnectString(SQLHDBC hdbc,
                                                         const std::string& connectString);

} // namespace modQODBC
