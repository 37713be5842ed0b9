// One small wrapper per ODBC operation; each answers success or failure and
// leaves the diagnostic text of a failed call in the caller's error text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace modQODBC {

// Return code of the last ODBC call made by a wrapper (sign-extended), as
// ODBCFailed left it.
extern std::int32_t RetornoODBC;

// Judges a return code and reads the pending diagnostics into errorText.
// True when the call failed.
bool ODBCFailed(std::int32_t& returnCode, std::string& errorText, SQLHENV henv, SQLHDBC hdbc,
                SQLHSTMT hstmt, bool& moreData);

// A text argument of SQLTables / SQLPrimaryKeys as the driver gets it.
struct CatalogArg {
    std::string text;        // with the NUL appended for two or more characters
    bool isNull = true;      // passed as a null pointer
    SQLSMALLINT length = 0;  // 0, 1 or SQL_NTS
    SQLCHAR* pointer() { return isNull ? nullptr : reinterpret_cast<SQLCHAR*>(text.data()); }
};
CatalogArg ODBCCatalogArg(const std::string& text);

bool ODBCAllocEnv(SQLHENV& henv, std::string& errorText);
bool ODBCAllocConnect(SQLHENV henv, SQLHDBC& hdbc, std::string& errorText);
bool ODBCAllocStmt(SQLHDBC hdbc, SQLHSTMT& hstmt, std::string& errorText);
bool ODBCFreeEnv(SQLHENV& henv, std::string& errorText);
bool ODBCFreeConnect(SQLHDBC& hdbc, std::string& errorText);
bool ODBCDropStmt(SQLHSTMT& hstmt, std::string& errorText);
bool ODBCCloseStmt(SQLHSTMT hstmt, std::string& errorText);
bool ODBCDriverConnect(SQLHDBC hdbc, const std::string& connectString, std::string& errorText);
bool ODBCDisconnect(SQLHDBC hdbc, std::string& errorText);
bool ODBCExecDirect(SQLHSTMT hstmt, const std::string& statement, std::string& errorText,
                    bool& moreData);
// 1 a row was fetched, 0 no more rows (errorText untouched), -1 failure.
std::int16_t ODBCFetch(SQLHSTMT hstmt, std::string& errorText);
bool ODBCTables(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                const std::string& tableName, const std::string& tableType,
                std::string& errorText);
bool ODBCPrimaryKeys(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                     const std::string& tableName, std::string& errorText);
bool ODBCGetText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
                 std::string& errorText);
bool ODBCGetShort(SQLHSTMT hstmt, std::int16_t column, std::int16_t& value, bool& isNull,
                  std::string& errorText);

} // namespace modQODBC
