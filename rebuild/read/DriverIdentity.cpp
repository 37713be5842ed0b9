/*
 * Turns the texts an ODBC connection reports about itself into the choices the key readers branch
 * on. Tests on the driver's file name tell which catalogue habits to expect, while a test on the
 * DBMS name picks the dictionary to query, whatever driver leads there.
 */
#include "rebuild/read/DriverIdentity.h"

#include "core/Text.h"
#include "odbc/modQODBC.h"

#include <sqlext.h>

#include <array>

namespace qdb {

DriverIdentity IdentifyDriver(SQLHDBC hdbc) {
    return {modQODBC::ODBCInfoText(hdbc, SQL_DRIVER_NAME),
            modQODBC::ODBCInfoText(hdbc, SQL_DRIVER_VER)};
}

std::string DbmsName(SQLHDBC hdbc) { return modQODBC::ODBCInfoText(hdbc, SQL_DBMS_NAME); }

// The file name may carry a version ("libsqlite3odbc-0.9998.so") or a "lib"
// prefix or not, depending on how the driver was registered.
SourceEngine EngineOf(const DriverIdentity& driver) {
    // The search is case-sensitive, and an empty name matches nothing, so a silent driver ends as
    // Other.
    if (driver.name.find("sqlite3odbc") != std::string::npos)
        return SourceEngine::Sqlite;
    if (driver.name.find("maodbc") != std::string::npos)
        return SourceEngine::MariaDb;
    return SourceEngine::Other;
}

bool NumbersKeyByColumnPosition(const DriverIdentity& driver) {
    // Adding an engine to EngineOf also makes this true for its driver.
    return EngineOf(driver) != SourceEngine::Other;
}

bool TakesPkeyNamedIndexForKey(const DriverIdentity& driver) {
    return driver.name.find("psqlodbc") != std::string::npos;
}

bool TakesUniqueConstraintsForKey(const DriverIdentity& driver) {
    return driver.name.find("sqlite3odbc") != std::string::npos;
}

KeyDictionary KnownKeyDictionary(const std::string& dbmsName) {
    const std::string dbms = FoldCase(dbmsName);
    // Prefixes let text after the engine's name pass.
    if (dbms.starts_with("postgresql"))
        return KeyDictionary::PostgreSQL;
    if (dbms.starts_with("mariadb") || dbms.starts_with("mysql"))
        return KeyDictionary::MariaDB;
    if (dbms.starts_with("sqlite"))
        return KeyDictionary::SQLite;
    return KeyDictionary::None;
}

} // namespace qdb
