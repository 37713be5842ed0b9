#include "rebuild/SourceCharacterSet.h"

#include "core/ConnectString.h"
#include "core/Text.h"
#include "odbc/modQODBC.h"

#include <sqlext.h>

namespace qdb {

std::optional<std::string> Utf8NamesConnectString(SQLHDBC hdbc, const std::string& connectString,
                                                  const DriverIdentity& driver) {
    if (EngineOf(driver) != SourceEngine::MariaDb)
        return std::nullopt;
    // odbc-mariadb names the connection's collation here ("latin1_swedish_ci");
    // utf8 alone is utf8mb3, which turns a name's 4-byte characters into "?".
    const std::string collation = FoldCase(modQODBC::ODBCInfoText(hdbc, SQL_COLLATION_SEQ));
    if (collation.starts_with("utf8mb4"))
        return std::nullopt;
    return WithEntry(connectString, "CHARSET", "utf8mb4");
}

} // namespace qdb
