#include "odbc/Utf8Names.h"

#include "core/ConnectString.h"
#include "core/Text.h"
#include "odbc/modQODBC.h"

#include <sqlext.h>

namespace modQODBC {

std::optional<std::string> MariaDbUtf8NamesConnectString(SQLHDBC hdbc,
                                                         const std::string& connectString) {
    // odbc-mariadb names the connection's collation here ("latin1_swedish_ci");
    // utf8 alone is utf8mb3, which turns a name's 4-byte characters into "?".
    const std::string collation = qdb::FoldCase(ODBCInfoText(hdbc, SQL_COLLATION_SEQ));
    if (collation.starts_with("utf8mb4"))
        return std::nullopt;
    return qdb::WithEntry(connectString, "CHARSET", "utf8mb4");
}

} // namespace modQODBC
