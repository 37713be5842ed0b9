#include "rebuild/DriverIdentity.h"

#include <sqlext.h>

#include <array>

namespace qdb {

namespace {

std::string InfoText(SQLHDBC hdbc, SQLUSMALLINT item) {
    std::array<char, 256> buffer{};
    SQLSMALLINT length = 0;
    // A failed call gives an empty text, which the tests below take as no known driver or engine.
    if (!SQL_SUCCEEDED(SQLGetInfo(hdbc, item, buffer.data(), buffer.size(), &length)))
        return "";
    return buffer.data();
}

} // namespace

DriverIdentity IdentifyDriver(SQLHDBC hdbc) {
    return {InfoText(hdbc, SQL_DRIVER_NAME), InfoText(hdbc, SQL_DRIVER_VER)};
}

// The file name may carry a version ("libsqlite3odbc-0.9998.so") or a "lib"
// prefix or not, depending on how the driver was registered.
SourceEngine EngineOf(const DriverIdentity& driver) {
    if (driver.name.find("sqlite3odbc") != std::string::npos)
        return SourceEngine::Sqlite;
    if (driver.name.find("maodbc") != std::string::npos)
        return SourceEngine::MariaDb;
    return SourceEngine::Other;
}

bool NumbersKeyByColumnPosition(const DriverIdentity& driver) {
    return EngineOf(driver) != SourceEngine::Other;
}

} // namespace qdb
