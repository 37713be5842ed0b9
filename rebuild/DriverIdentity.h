// Which ODBC driver a connection goes through, and what it is known to get
// wrong in its catalogue answers.
#pragma once

#include <sql.h>

#include <string>

namespace qdb {

struct DriverIdentity {
    std::string name;    // SQL_DRIVER_NAME, e.g. "libmaodbc.so"
    std::string version; // SQL_DRIVER_VER, e.g. "03.01.0015"
};

// Empty texts when the driver does not say.
DriverIdentity IdentifyDriver(SQLHDBC hdbc);

// True for drivers whose SQLPrimaryKeys gives KEY_SEQ as the column's place in
// the table rather than in the key (odbc-mariadb and Debian's SQLite driver,
// every version so far).
bool NumbersKeyByColumnPosition(const DriverIdentity& driver);

// The engines behind the drivers above, whose own statements can say which
// unique index is the key where the ODBC catalogue leaves it open.
enum class SourceEngine { Other, Sqlite, MariaDb };
SourceEngine EngineOf(const DriverIdentity& driver);

} // namespace qdb
