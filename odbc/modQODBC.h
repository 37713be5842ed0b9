// One small wrapper per ODBC operation; each answers success or failure and
// leaves the diagnostic of a failed call in the caller's error: its text, and
// with an ODBCError also the first record's SQLSTATE and native code.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modQODBC {

// A failed call's diagnostic: the text the user is shown and, for decisions,
// the first record's SQLSTATE and native code (nothing decides by the text).
struct ODBCError {
    std::string text;
    std::string sqlState; // as SQLError gives it: the ODBC 2 form ("S1T00"); "" without a record
    std::int32_t native = 0;

    // The driver gave up waiting: a query timeout, or a database locked by
    // another program past its wait.
    bool IsTimeout() const { return sqlState == "S1T00" || sqlState == "HYT00"; }
};

// Where a wrapper leaves the diagnostic: a caller's text alone, or an ODBCError.
class ErrorOut {
public:
    ErrorOut(std::string& text) : text_(text) {}
    ErrorOut(ODBCError& error) : text_(error.text), error_(&error) {}

    std::string& text() const { return text_; }
    // The first record's state and code, kept when the caller holds an ODBCError.
    void setRecord(const char* sqlState, std::int32_t native) const;

private:
    std::string& text_;
    ODBCError* error_ = nullptr;
};

// Return code of the last ODBC call made by a wrapper on this thread
// (sign-extended), as ODBCFailed left it: a rebuild reads over several threads.
extern thread_local std::int32_t RetornoODBC;

// Judges a return code and reads the pending diagnostics into errorText.
// True when the call failed.
bool ODBCFailed(std::int32_t& returnCode, ErrorOut errorText, SQLHENV henv, SQLHDBC hdbc,
                SQLHSTMT hstmt, bool& moreData);

// The SQLError that ODBCFailed reads diagnostics with. Tests put in their own
// to play records that no real driver can be made to give; nullptr restores
// the driver manager's.
using SQLErrorFunction = SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR* sqlState,
                                       SQLINTEGER* nativeError, SQLCHAR* message,
                                       SQLSMALLINT messageMax, SQLSMALLINT* messageLength);
void SetSQLErrorFunction(SQLErrorFunction function);
// Likewise the SQLGetData of ODBCGetText: no driver at hand reports a text's
// length as SQL_NO_TOTAL.
using SQLGetDataFunction = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT column, SQLSMALLINT targetType,
                                         SQLPOINTER target, SQLLEN bufferLength,
                                         SQLLEN* lengthOrIndicator);
void SetSQLGetDataFunction(SQLGetDataFunction function);

// A text argument of SQLTables / SQLPrimaryKeys as the driver gets it.
struct CatalogArg {
    std::string text;       // with the NUL appended for two or more characters
    bool isNull = true;     // passed as a null pointer
    SQLSMALLINT length = 0; // 0, 1 or SQL_NTS
    SQLCHAR* pointer() { return isNull ? nullptr : reinterpret_cast<SQLCHAR*>(text.data()); }
};
// Empty text or a lone NUL: null pointer, length 0; one character: as it is,
// with its length (in bytes); more: NUL-terminated, SQL_NTS.
CatalogArg ODBCCatalogArg(const std::string& text);

bool ODBCAllocEnv(SQLHENV& henv, ErrorOut errorText);
bool ODBCAllocConnect(SQLHENV henv, SQLHDBC& hdbc, ErrorOut errorText);
bool ODBCAllocStmt(SQLHDBC hdbc, SQLHSTMT& hstmt, ErrorOut errorText);
bool ODBCFreeEnv(SQLHENV& henv, ErrorOut errorText);
bool ODBCFreeConnect(SQLHDBC& hdbc, ErrorOut errorText);
bool ODBCDropStmt(SQLHSTMT& hstmt, ErrorOut errorText);
bool ODBCCloseStmt(SQLHSTMT hstmt, ErrorOut errorText);
bool ODBCDriverConnect(SQLHDBC hdbc, const std::string& connectString, ErrorOut errorText);
bool ODBCDisconnect(SQLHDBC hdbc, ErrorOut errorText);
bool ODBCExecDirect(SQLHSTMT hstmt, const std::string& statement, ErrorOut errorText,
                    bool& moreData);
// A statement compiled once and run by ODBCExecute with the values its bound
// parameters hold at each run.
bool ODBCPrepare(SQLHSTMT hstmt, const std::string& statement, ErrorOut errorText);
bool ODBCExecute(SQLHSTMT hstmt, ErrorOut errorText);
// Input parameter `number` as text: the bytes in buffer, as many as *length
// says at each run; columnSize is the column's width in characters.
bool ODBCBindText(SQLHSTMT hstmt, SQLUSMALLINT number, char* buffer, SQLLEN bufferLength,
                  SQLLEN* length, SQLULEN columnSize, ErrorOut errorText);
bool ODBCBindShort(SQLHSTMT hstmt, SQLUSMALLINT number, std::int16_t* value, ErrorOut errorText);
// Runs each execution with size sets of the parameters, their bound buffers
// arrays of that many elements; status and processed (may be null) get each
// set's outcome and how many sets were reached. False, with nothing changed,
// when the driver does not take that many (size 1 is always taken).
bool ODBCSetParamArray(SQLHSTMT hstmt, SQLULEN size, SQLUSMALLINT* status, SQLULEN* processed);
// Releases the parameters bound.
bool ODBCResetParams(SQLHSTMT hstmt, ErrorOut errorText);
// Runs a statement once with the texts as its parameters, in order, each as
// wide as it is; the bindings are released once it has run, its results stay.
bool ODBCExecuteWithTexts(SQLHSTMT hstmt, const std::string& statement,
                          std::vector<std::string> texts, ErrorOut errorText);
// 1 a row was fetched, 0 no more rows (errorText untouched), -1 failure.
std::int16_t ODBCFetch(SQLHSTMT hstmt, ErrorOut errorText);
bool ODBCTables(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                const std::string& tableName, const std::string& tableType, ErrorOut errorText);
bool ODBCPrimaryKeys(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                     const std::string& tableName, ErrorOut errorText);
// The table's unique indexes (SQL_INDEX_UNIQUE, SQL_QUICK).
bool ODBCUniqueIndexes(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                       const std::string& tableName, ErrorOut errorText);
// A text item of SQLGetInfo ("" when the driver gives none).
std::string ODBCInfoText(SQLHDBC hdbc, SQLUSMALLINT item);
// SQL_ATTR_AUTOCOMMIT on or off.
bool ODBCSetAutoCommit(SQLHDBC hdbc, bool on, ErrorOut errorText);
// SQLEndTran on the connection: SQL_COMMIT or SQL_ROLLBACK.
bool ODBCEndTran(SQLHDBC hdbc, SQLSMALLINT completion, ErrorOut errorText);
// At most 2047 bytes, never cut inside a UTF-8 sequence. When the driver gives
// no total length (SQL_NO_TOTAL or another negative length) the value is what
// its buffer holds up to the terminating NUL.
bool ODBCGetText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
                 ErrorOut errorText);
// As ODBCGetText, but a text cut to fit is a failure, with errorText saying
// so and value holding its beginning: a name cut short names another object.
bool ODBCGetWholeText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
                      ErrorOut errorText);
bool ODBCGetShort(SQLHSTMT hstmt, std::int16_t column, std::int16_t& value, bool& isNull,
                  ErrorOut errorText);

// Frees on leaving a scope whatever the caller's handle variables still hold,
// in the order the wrappers want (statement dropped, disconnect, connection,
// environment), through the wrappers with a scratch error text. The variables
// stay the caller's: freeing them earlier through the wrappers clears them, and
// the guard then has nothing left to do.
class HandleGuard {
public:
    HandleGuard(SQLHENV& henv, SQLHDBC& hdbc, SQLHSTMT& hstmt)
        : henv_(henv), hdbc_(hdbc), hstmt_(hstmt) {}
    ~HandleGuard();
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    SQLHENV& henv_;
    SQLHDBC& hdbc_;
    SQLHSTMT& hstmt_;
};

} // namespace modQODBC
