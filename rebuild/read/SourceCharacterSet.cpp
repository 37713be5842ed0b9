/*
 * Offers a replacement connect string only when the driver's engine is MariaDB; for any other the
 * caller gets none.
 */
#include "rebuild/read/SourceCharacterSet.h"

#include "odbc/Utf8Names.h"

namespace qdb {

std::optional<std::string> Utf8NamesConnectString(SQLHDBC hdbc, const std::string& connectString,
                                                  const DriverIdentity& driver) {
    if (EngineOf(driver) != SourceEngine::MariaDb)
        return std::nullopt;
    return modQODBC::MariaDbUtf8NamesConnectString(hdbc, connectString);
}

} // namespace qdb
