// ODBC diagnostics and the call wrappers over unixODBC's ODBC 2.x entry points.
#include "odbc/modQODBC.h"

#include "core/Text.h"
#include "odbc/CallWatch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace modQODBC {

// The return code of this thread's last judged call, kept per thread so that one connection's
// result does not overwrite another's. judge, ODBCExecDirect and ODBCFetch store the driver's code
// here and pass it to ODBCFailed by reference, which replaces it with SQLError's own code when it
// reads diagnostics. After a failure it therefore usually holds the code that ended that reading,
// not SQL_ERROR: go by the wrapper's result.
thread_local std::int32_t RetornoODBC = 0;

using qdb::DropUnfinishedUtf8;
using qdb::Utf8Length;
using qdb::Utf8Prefix;

namespace {

// The two driver calls that can be swapped for others through the setters below. Unlike
// RetornoODBC they are shared by all threads without a lock, so set them while no other thread is
// making calls.
SQLErrorFunction sqlError = &::SQLError;
SQLGetDataFunction sqlGetData = &::SQLGetData;

constexpr std::size_t kMessageField = 300; // characters
constexpr SQLSMALLINT kMessageMax = 299;   // cbErrorMsgMax given to SQLError
// One byte of kMessageMax goes to the terminating zero: a reported length of 298 is whole, 299 or
// more was cut.
constexpr std::size_t kMessageFits = 298;  // bytes of a message that was not cut
constexpr SQLLEN kTextBuffer = 2048;       // bytes given to SQLGetData
constexpr std::size_t kTextFits = 2047;

// The first `characters` characters of the text, padded with blanks to that many.
std::string fitField(const std::string& text, std::size_t characters) {
    // The prefix must not exceed the asked number of characters, as the subtraction below is
    // unsigned. Characters are counted, not bytes: "é" in a field of 3 gets two blanks though it
    // takes two bytes.
    std::string field = Utf8Prefix(text, characters);
    return field + std::string(characters - Utf8Length(field), ' ');
}

// True for an empty text as well, since nothing but blanks is found in it.
bool isBlankText(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// Turns a driver's return code into the wrappers' true or false and fills errorText on the way. It
// drops moreData, so a wrapper whose caller needs that calls ODBCFailed itself.
bool judge(SQLRETURN rc, ErrorOut errorText, SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
    RetornoODBC = rc;
    bool moreData = false;
    return !ODBCFailed(RetornoODBC, errorText, henv, hdbc, hstmt, moreData);
}

SQLCHAR* sqlText(const std::string& text) {
    // The driver manager takes the pointer as non-const but never writes through it.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

} // namespace

void SetSQLErrorFunction(SQLErrorFunction function) {
    sqlError = function ? function : &::SQLError;
}

void SetSQLGetDataFunction(SQLGetDataFunction function) {
    sqlGetData = function ? function : &::SQLGetData;
}

// Does nothing for an ErrorOut that has no error record behind it, so callers need not ask which
// kind they hold.
void ErrorOut::setRecord(const char* sqlState, std::int32_t native) const {
    if (!error_)
        return;
    error_->sqlState = sqlState;
    error_->native = native;
}

// Gives whether the call failed, not whether there is text: a warning (SQL_SUCCESS_WITH_INFO)
// leaves its diagnostics in errorText and still returns false. Everything given out is reset
// first, so a success also erases the message of an earlier call.
bool ODBCFailed(std::int32_t& returnCode, ErrorOut error, SQLHENV henv, SQLHDBC hdbc,
                SQLHSTMT hstmt, bool& moreData) {
    std::string& errorText = error.text();
    errorText.clear();
    error.setRecord("", 0);
    moreData = false;

    bool failed = false;
    switch (returnCode) {
    case SQL_SUCCESS:
        return false;
    case SQL_NEED_DATA:
        moreData = true;
        return false;
    // Neither is a failure, but both may carry diagnostics, so they go through the same reading as
    // SQL_ERROR with failed left false.
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NO_DATA_FOUND:
        break;
    case SQL_ERROR:
        failed = true;
        break;
    // No diagnostics can be asked of a handle that is not valid, so the text is fixed and the
    // record stays at an empty state and 0.
    case SQL_INVALID_HANDLE:
        errorText = "Handle inválido para o comando";
        return true;
    case SQL_STILL_EXECUTING:
        errorText = "Já existe um comando sendo executado";
        return true;
    default:
        // Built by appends: GCC 12 at -O3 takes "literal" + temporary for an overlapping copy.
        errorText = "Erro : ";
        // The blank takes the place of the minus sign, so the digits line up: 5 gives "Erro :  5"
        // and -5 gives "Erro : -5".
        if (returnCode >= 0)
            errorText += ' ';
        errorText += std::to_string(returnCode);
        return true;
    }

    std::array<SQLCHAR, 20> sqlState{};
    std::array<SQLCHAR, kMessageField> buffer{};
    // SQLError hands out one record per call and removes it, so it is called until it has no more.
    // The loop has no condition of its own: it ends at one of the two breaks.
    for (bool first = true;;) {
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        // Cleared for each record, so that nothing of the one before shows through a shorter state
        // or message.
        sqlState.fill(0);
        buffer.fill(0);
        const SQLRETURN rc = sqlError(henv, hdbc, hstmt, sqlState.data(), &nativeError,
                                      buffer.data(), kMessageMax, &length);
        returnCode = rc;
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;

        const char* chars = reinterpret_cast<const char*>(buffer.data());
        // SQLError reports the full length even when it cut the text. A length of 350 gives cut
        // and 298 bytes wanted, 120 gives 120, and a negative one gives 0. strnlen then stops at
        // an earlier zero, and a character split by the cut is dropped.
        const bool cut = length > static_cast<SQLSMALLINT>(kMessageFits);
        const std::size_t wanted = length < 0 ? 0 : cut ? kMessageFits : std::size_t(length);
        std::string message(chars, strnlen(chars, wanted));
        if (cut)
            DropUnfinishedUtf8(message);
        if (length <= 0)
            message = "Nenhuma informação disponível";

        // Only the first record gives the state and native code the caller sees; later ones add
        // only their text.
        if (first)
            error.setRecord(reinterpret_cast<const char*>(sqlState.data()), nativeError);
        first = false;
        // Each record takes 300 characters whatever its length, so two records make 602 with the
        // line break between them.
        std::string field = fitField(message, kMessageField);
        // S1T00 is the ODBC 2.x state for an expired timeout. The prefix takes 10 characters and
        // the field is fitted again to 300, so a message longer than 290 loses its end.
        if (std::memcmp(sqlState.data(), "S1T00", 5) == 0)
            field = fitField("TIMEOUT - " + field, kMessageField);
        if (isBlankText(errorText))
            errorText = field;
        else
            errorText += "\r\n" + field;
        // State 01004 says that data was cut to fit the buffer: there is more than the call gave.
        if (std::memcmp(sqlState.data(), "01004", 5) == 0)
            moreData = true;

        // A record that came with a warning of its own, as a cut message does, is kept but is the
        // last one read.
        if (rc != SQL_SUCCESS)
            break;
    }
    return failed;
}

// An empty text, or one holding a single zero byte, leaves the argument marked as null instead of
// passing an empty name. A text of one character is passed with its length in bytes ("é" gives 2);
// a longer one gets a terminating zero and SQL_NTS.
CatalogArg ODBCCatalogArg(const std::string& text) {
    CatalogArg arg;
    if (text.empty() || text == std::string(1, '\0'))
        return arg;
    arg.isNull = false;
    arg.text = text;
    if (Utf8Length(text) == 1) {
        arg.length = static_cast<SQLSMALLINT>(text.size());
    } else {
        arg.text += '\0';
        arg.length = SQL_NTS;
    }
    return arg;
}

// As in the two allocations below, the handle is nulled first, so that a failed call never leaves
// the caller an old one to free.
bool ODBCAllocEnv(SQLHENV& henv, ErrorOut errorText) {
    henv = SQL_NULL_HENV;
    const SQLRETURN rc = SQLAllocEnv(&henv);
    return judge(rc, errorText, henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
}

bool ODBCAllocConnect(SQLHENV henv, SQLHDBC& hdbc, ErrorOut errorText) {
    hdbc = SQL_NULL_HDBC;
    const SQLRETURN rc = SQLAllocConnect(henv, &hdbc);
    return judge(rc, errorText, henv, hdbc, SQL_NULL_HSTMT);
}

// The diagnostic of a failed allocation is on the connection, since there is no statement yet to
// ask: hence both handles.
bool ODBCAllocStmt(SQLHDBC hdbc, SQLHSTMT& hstmt, ErrorOut errorText) {
    hstmt = SQL_NULL_HSTMT;
    const SQLRETURN rc = SQLAllocStmt(hdbc, &hstmt);
    return judge(rc, errorText, SQL_NULL_HENV, hdbc, hstmt);
}

// The handle is nulled only once it is freed. After a failure it keeps its value, which judge
// needs to read the diagnostic and the caller to decide what becomes of it.
bool ODBCFreeEnv(SQLHENV& henv, ErrorOut errorText) {
    const SQLRETURN rc = SQLFreeEnv(henv);
    const bool ok = judge(rc, errorText, henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
    if (ok)
        henv = SQL_NULL_HENV;
    return ok;
}

bool ODBCFreeConnect(SQLHDBC& hdbc, ErrorOut errorText) {
    const SQLRETURN rc = SQLFreeConnect(hdbc);
    const bool ok = judge(rc, errorText, SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
    if (ok)
        hdbc = SQL_NULL_HDBC;
    return ok;
}

// SQL_DROP ends the statement itself, its cursor and its bindings. On SQL_SUCCESS ODBCFailed
// returns before it would use the handle just freed.
bool ODBCDropStmt(SQLHSTMT& hstmt, ErrorOut errorText) {
    const SQLRETURN rc = SQLFreeStmt(hstmt, SQL_DROP);
    const bool ok = judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
    if (ok)
        hstmt = SQL_NULL_HSTMT;
    return ok;
}

// Closes the cursor and discards pending rows, but the statement stays allocated with its
// parameter bindings and can be run again.
bool ODBCCloseStmt(SQLHSTMT hstmt, ErrorOut errorText) {
    const SQLRETURN rc = SQLFreeStmt(hstmt, SQL_CLOSE);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCDriverConnect(SQLHDBC hdbc, const std::string& connectString, ErrorOut errorText) {
    // The driver writes the connect string it completed here; it is not used. With
    // SQL_DRIVER_NOPROMPT an incomplete string is an error instead of a dialog.
    std::array<SQLCHAR, 1024> completed{};
    SQLSMALLINT completedLength = 0;
    // Listed as a connect, so the login limit applies to it. Without a statement handle
    // CancelWhere passes over it: a watcher can see it overrun but cannot cancel it.
    const CallWatch::Listed listed(CallWatch::Kind::Connect, SQL_NULL_HSTMT);
    const SQLRETURN rc =
        SQLDriverConnect(hdbc, nullptr, sqlText(connectString), SQL_NTS, completed.data(),
                         completed.size(), &completedLength, SQL_DRIVER_NOPROMPT);
    return judge(rc, errorText, SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
}

bool ODBCDisconnect(SQLHDBC hdbc, ErrorOut errorText) {
    // A driver may say goodbye to its server: timed, though there is nothing to cancel.
    const CallWatch::Listed listed(CallWatch::Kind::Statement, SQL_NULL_HSTMT);
    const SQLRETURN rc = SQLDisconnect(hdbc);
    return judge(rc, errorText, SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
}

bool ODBCExecDirect(SQLHSTMT hstmt, const std::string& statement, ErrorOut errorText,
                    bool& moreData) {
    // The length in bytes: a UTF-8 statement has fewer characters than bytes.
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    const SQLRETURN rc =
        SQLExecDirect(hstmt, sqlText(statement), static_cast<SQLINTEGER>(statement.size()));
    // Not through judge, because the caller gets moreData here.
    RetornoODBC = rc;
    return !ODBCFailed(RetornoODBC, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, moreData);
}

bool ODBCPrepare(SQLHSTMT hstmt, const std::string& statement, ErrorOut errorText) {
    // MariaDB's driver, and SQLite's reading its schema, wait on the source here.
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    const SQLRETURN rc =
        SQLPrepare(hstmt, sqlText(statement), static_cast<SQLINTEGER>(statement.size()));
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCExecute(SQLHSTMT hstmt, ErrorOut errorText) {
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    return judge(SQLExecute(hstmt), errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

// The driver keeps the addresses and reads them only when the statement runs: buffer and length
// must outlive the execution or be unbound by ODBCResetParams.
bool ODBCBindText(SQLHSTMT hstmt, SQLUSMALLINT number, char* buffer, SQLLEN bufferLength,
                  SQLLEN* length, SQLULEN columnSize, ErrorOut errorText) {
    const SQLRETURN rc = SQLBindParameter(hstmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                                          columnSize, 0, buffer, bufferLength, length);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

// The value is read at execution through the pointer. With no indicator given, it can never be
// sent as NULL.
bool ODBCBindShort(SQLHSTMT hstmt, SQLUSMALLINT number, std::int16_t* value, ErrorOut errorText) {
    const SQLRETURN rc = SQLBindParameter(hstmt, number, SQL_PARAM_INPUT, SQL_C_SSHORT,
                                          SQL_SMALLINT, 0, 0, value, 0, nullptr);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCSetParamArray(SQLHSTMT hstmt, SQLULEN size, SQLUSMALLINT* status, SQLULEN* processed) {
    auto set = [hstmt](SQLINTEGER attribute, SQLPOINTER value) {
        return SQL_SUCCEEDED(SQLSetStmtAttr(hstmt, attribute, value, 0));
    };
    // A driver may change the size to one it can do (01S02): read it back.
    SQLULEN taken = 0;
    // True only if every step held, the size read back being the one asked for: a driver that
    // turns 500 into 1 gives false.
    const bool done =
        set(SQL_ATTR_PARAMSET_SIZE,
            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(size))) &&
        SQL_SUCCEEDED(SQLGetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) &&
        taken == size && set(SQL_ATTR_PARAM_STATUS_PTR, status) &&
        set(SQL_ATTR_PARAMS_PROCESSED_PTR, processed);
    // Back to single rows, with no status or count pointer left in the driver. The test on size
    // ends the recursion, as this call passes 1.
    if (!done && size != 1)
        ODBCSetParamArray(hstmt, 1, nullptr, nullptr);
    return done;
}

bool ODBCResetParams(SQLHSTMT hstmt, ErrorOut errorText) {
    return judge(SQLFreeStmt(hstmt, SQL_RESET_PARAMS), errorText, SQL_NULL_HENV, SQL_NULL_HDBC,
                 hstmt);
}

// Gives "" when the driver cannot say, and leaves RetornoODBC and any error text alone. An answer
// longer than 255 bytes comes cut.
std::string ODBCInfoText(SQLHDBC hdbc, SQLUSMALLINT item) {
    std::array<char, 256> buffer{};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(hdbc, item, buffer.data(), buffer.size(), &length)))
        return "";
    return buffer.data();
}

bool ODBCExecuteWithTexts(SQLHSTMT hstmt, const std::string& statement,
                          std::vector<std::string> texts, ErrorOut errorText) {
    // Bound, then run directly: a statement run once needs no plan of its own
    // on the server, which costs a server driver a round trip to make, one to
    // describe and one to drop.
    std::vector<SQLLEN> lengths(texts.size());
    // The driver gets the addresses of texts and lengths, so neither may grow or move until the
    // statement has run. Parameters count from 1, hence t + 1; an empty text is bound with length
    // 0 but column size 1, since a character column of size 0 is not valid.
    for (std::size_t t = 0; t < texts.size(); ++t) {
        lengths[t] = static_cast<SQLLEN>(texts[t].size());
        if (!ODBCBindText(hstmt, static_cast<SQLUSMALLINT>(t + 1), texts[t].data(), lengths[t],
                          &lengths[t], std::max<SQLULEN>(1, texts[t].size()), errorText))
            return false;
    }
    bool moreData = false;
    // Unbinds after a successful run, because texts and lengths, which the bindings point to, go
    // when this returns. A result set stays open to be fetched.
    return ODBCExecDirect(hstmt, statement, errorText, moreData) &&
           ODBCResetParams(hstmt, errorText);
}

// Gives 1 for a row, 0 at the end of the rows and -1 on a failure. At the end it returns before
// ODBCFailed, so errorText keeps what it held.
std::int16_t ODBCFetch(SQLHSTMT hstmt, ErrorOut errorText) {
    {
        // The block ends the listing with the fetch itself, so reading its diagnostics does not
        // count against the limit.
        const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
        RetornoODBC = SQLFetch(hstmt);
    }
    if (RetornoODBC == SQL_NO_DATA_FOUND)
        return 0;
    bool moreData = false;
    return ODBCFailed(RetornoODBC, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, moreData) ? -1
                                                                                             : 1;
}

bool ODBCTables(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                const std::string& tableName, const std::string& tableType, ErrorOut errorText) {
    // Named locals, so that the texts behind the pointers live until the driver has returned.
    CatalogArg q = ODBCCatalogArg(qualifier);
    CatalogArg o = ODBCCatalogArg(owner);
    CatalogArg t = ODBCCatalogArg(tableName);
    CatalogArg y = ODBCCatalogArg(tableType);
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    const SQLRETURN rc = SQLTables(hstmt, q.pointer(), q.length, o.pointer(), o.length, t.pointer(),
                                   t.length, y.pointer(), y.length);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCPrimaryKeys(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                     const std::string& tableName, ErrorOut errorText) {
    CatalogArg q = ODBCCatalogArg(qualifier);
    CatalogArg o = ODBCCatalogArg(owner);
    CatalogArg t = ODBCCatalogArg(tableName);
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    const SQLRETURN rc =
        SQLPrimaryKeys(hstmt, q.pointer(), q.length, o.pointer(), o.length, t.pointer(), t.length);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCUniqueIndexes(SQLHSTMT hstmt, const std::string& qualifier, const std::string& owner,
                       const std::string& tableName, ErrorOut errorText) {
    CatalogArg q = ODBCCatalogArg(qualifier);
    CatalogArg o = ODBCCatalogArg(owner);
    CatalogArg t = ODBCCatalogArg(tableName);
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    // SQL_QUICK spares the server from computing counts it does not have at hand. Besides the
    // index columns, ODBC lets the result hold a row on the table itself (SQL_TABLE_STAT), which a
    // reader has to pass over.
    const SQLRETURN rc = SQLStatistics(hstmt, q.pointer(), q.length, o.pointer(), o.length,
                                       t.pointer(), t.length, SQL_INDEX_UNIQUE, SQL_QUICK);
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

bool ODBCSetAutoCommit(SQLHDBC hdbc, bool on, ErrorOut errorText) {
    // The value travels in the pointer itself, not behind it. ODBC commits an open transaction
    // when autocommit is turned on, so Session ends the transaction before it calls this with
    // true.
    const SQLRETURN rc = SQLSetConnectAttr(
        hdbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    return judge(rc, errorText, SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
}

bool ODBCEndTran(SQLHDBC hdbc, SQLSMALLINT completion, ErrorOut errorText) {
    return judge(SQLEndTran(SQL_HANDLE_DBC, hdbc, completion), errorText, SQL_NULL_HENV, hdbc,
                 SQL_NULL_HSTMT);
}

namespace {

// ODBCGetText; whole: false when the text was cut to fit the buffer (or may
// have been: no total known and the buffer full).
bool readText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
              ErrorOut errorText, bool& whole) {
    std::array<char, kTextBuffer> buffer{};
    isNull = false;
    whole = true;
    SQLLEN length = 0;
    // A driver that streams its rows reads the rest of one here.
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    const SQLRETURN rc = sqlGetData(hstmt, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR,
                                    buffer.data(), kTextBuffer, &length);
    // Tested first, as SQL_NULL_DATA is negative and would otherwise pass for an unknown total. A
    // NULL leaves value as it was.
    if (length == SQL_NULL_DATA) {
        isNull = true;
    } else if (length >= 0 && static_cast<std::size_t>(length) <= kTextFits) {
        value.assign(buffer.data(), static_cast<std::size_t>(length));
    } else {
        // Cut by the driver, or no total known: what the buffer holds.
        value.assign(buffer.data(), strnlen(buffer.data(), kTextFits));
        // With a total known, reaching this branch means the text was cut: 5000 gives false. With
        // none, 100 bytes read are whole, but 2047 fill the buffer and cannot be told from a cut.
        // Decided before the unfinished character is dropped, which would make a full buffer look
        // shorter.
        whole = length < 0 && value.size() < kTextFits;
        DropUnfinishedUtf8(value);
    }
    // A cut text comes back as SQL_SUCCESS_WITH_INFO and so counts as read; only whole tells it
    // apart.
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

} // namespace

bool ODBCGetText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
                 ErrorOut errorText) {
    // Required by readText but not looked at: a text over 2047 bytes is given cut, and the call
    // still succeeds.
    bool whole = true;
    return readText(hstmt, column, value, isNull, errorText, whole);
}

bool ODBCGetWholeText(SQLHSTMT hstmt, std::int16_t column, std::string& value, bool& isNull,
                      ErrorOut errorText) {
    bool whole = true;
    if (!readText(hstmt, column, value, isNull, errorText, whole))
        return false;
    // Here a cut text is a failure, although the driver reported none. The message below replaces
    // the driver's warning and shows the first 40 characters so that the value can be recognised.
    if (whole)
        return true;
    errorText.text() = "O texto da coluna " + std::to_string(column) + " tem mais de " +
                       std::to_string(kTextFits) +
                       " bytes e não pode ser lido inteiro; começa por " + Utf8Prefix(value, 40) +
                       "...";
    return false;
}

bool ODBCGetShort(SQLHSTMT hstmt, std::int16_t column, std::int16_t& value, bool& isNull,
                  ErrorOut errorText) {
    isNull = false;
    SQLLEN length = 0;
    // Read into a local: the SQLite driver writes 0 into the target of a NULL
    // column, and the caller's value must survive a NULL.
    SQLSMALLINT read = value;
    const CallWatch::Listed listed(CallWatch::Kind::Statement, hstmt);
    // A call that fails without touching length or read puts the caller's own value back, as read
    // started from it.
    const SQLRETURN rc =
        SQLGetData(hstmt, static_cast<SQLUSMALLINT>(column), SQL_C_SSHORT, &read, 0, &length);
    if (length == SQL_NULL_DATA)
        isNull = true;
    else
        value = read;
    return judge(rc, errorText, SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
}

HandleGuard::~HandleGuard() {
    // Clean-up messages go here, so the error that led to the unwinding stays as the caller got
    // it. The order is fixed: statement, disconnect, connection, environment, as ODBC refuses to
    // free a handle that others still depend on.
    std::string scratch;
    if (hstmt_ != SQL_NULL_HSTMT)
        ODBCDropStmt(hstmt_, scratch);
    if (hdbc_ != SQL_NULL_HDBC) {
        ODBCDisconnect(hdbc_, scratch); // fails harmlessly when not connected
        ODBCFreeConnect(hdbc_, scratch);
    }
    if (henv_ != SQL_NULL_HENV)
        ODBCFreeEnv(henv_, scratch);
}

} // namespace modQODBC
