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

// True for psqlodbc, whose SQLPrimaryKeys gives a table without a primary key
// the columns of any index named "<table>_pkey" in its schema.
bool TakesPkeyNamedIndexForKey(const DriverIdentity& driver);

// True for Debian's SQLite driver, whose SQLPrimaryKeys gives a table without
// a primary key the columns of its UNIQUE constraints (PK_NAME then names the
// constraint's index; a true key has none).
bool TakesUniqueConstraintsForKey(const DriverIdentity& driver);

// The engine behind a connection (SQL_DBMS_NAME, e.g. "PostgreSQL", "MariaDB",
// "SQLite"); empty when the driver does not say.
std::string DbmsName(SQLHDBC hdbc);

// The engines whose own dictionary a rebuild can read every key from at once:
// the engine, not the driver, answers the query, so any driver to it will do.
enum class KeyDictionary { None, PostgreSQL, MariaDB, SQLite };
KeyDictionary KnownKeyDictionary(const std::string& dbmsName);

} // namespace qdb
