// Diagnostic records of one handle, and the error that driver code throws to
// end an entry point with SQL_ERROR.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qdb::driver {

// Every message names the component, as ODBC asks of a driver's own texts.
inline constexpr const char* kMessagePrefix = "[Quibel][Key Database Driver]";

// Native codes are SQLite's result codes; the driver's own checks use the code
// of the SQLite condition closest to them.
struct DiagRecord {
    std::string sqlstate;
    SQLINTEGER native = 0;
    std::string message; // without the prefix
    SQLLEN row = SQL_NO_ROW_NUMBER;
    SQLINTEGER column = SQL_NO_COLUMN_NUMBER;
};

class OdbcError : public std::runtime_error {
public:
    OdbcError(std::string sqlstate, std::string message, SQLINTEGER native = 1)
        : std::runtime_error(message), record{std::move(sqlstate), native, std::move(message)} {}
    DiagRecord record;
};

class Diagnostics {
public:
    void clear() noexcept {
        records_.clear();
        returnCode = SQL_SUCCESS;
    }
    void add(DiagRecord record) { records_.push_back(std::move(record)); }
    void add(std::string sqlstate, std::string message, SQLINTEGER native = 1) {
        records_.push_back({std::move(sqlstate), native, std::move(message)});
    }
    const std::vector<DiagRecord>& records() const { return records_; }

    SQLRETURN returnCode = SQL_SUCCESS;
    SQLLEN rowCount = 0;
    std::string dynamicFunction;
    SQLINTEGER dynamicFunctionCode = SQL_DIAG_UNKNOWN_STATEMENT;

private:
    std::vector<DiagRecord> records_;
};

// ODBC 3 states of classes defined by ISO; the rest are ODBC's own.
const char* classOrigin(const std::string& sqlstate);
const char* subclassOrigin(const std::string& sqlstate);

} // namespace qdb::driver
