// Statement entry points: preparing, executing, parameters, data at execution.
#include "driver/Buffers.h"
#include "driver/Conversion.h"
#include "driver/EntryPoint.h"
#include "driver/Statement.h"
#include "driver/Utf8.h"

#include <sqlite3.h>

using namespace qdb::driver;

namespace {

// Checks pointer and length before inputText reads the caller's memory. A length of 0 passes, so
// empty text is left to the steps that follow.
std::string statementText(SQLCHAR* text, SQLINTEGER length) {
    if (!text)
        throw OdbcError("HY009", "Invalid use of null pointer: no statement text.", SQLITE_MISUSE);
    // SQL_NTS, which marks null-terminated text, is itself negative and has to be let through.
    if (length < 0 && length != SQL_NTS)
        throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
    return inputText(text, length);
}

// Between SQL_NEED_DATA and the end of the data, a new prepare or execute would pull the statement
// away from under the collected values. The caller gets out of this state by finishing with
// SQLParamData or by SQLCancel.
void requireNoPendingData(const Stmt& s) {
    if (s.needData)
        throw OdbcError("HY010", "Function sequence error: data at execution is pending.", SQLITE_MISUSE);
}

SQLRETURN cancelStatement(SQLHSTMT hstmt) {
    // From another thread while a call on the connection holds its lock: that
    // call's wait for another program's lock on the file ends (HY008). A
    // statement is otherwise run to its end within the call; only pending data
    // at execution can be cancelled.
    Stmt* s = find<Stmt>(hstmt, HandleKind::Stmt);
    if (!s)
        return SQL_INVALID_HANDLE;
    std::unique_lock busy(s->lock(), std::try_to_lock);
    if (!busy.owns_lock()) {
        s->dbc.busyWait.cancel();
        return SQL_SUCCESS;
    }
    // Still held: a call that starts meanwhile waits for this one instead of
    // this one waiting behind all of that call's wait for the file.
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& st) {
        st.needData = false;
        st.putValues.clear();
        return SQL_SUCCESS;
    });
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        requireNoPendingData(s);
        // statementText runs before prepareStatement is entered, so a bad pointer or length leaves
        // the earlier prepared statement as it was.
        prepareStatement(s, statementText(text, length));
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        requireNoPendingData(s);
        // SQL_NEED_DATA is passed on as the return value; the caller then continues with
        // SQLParamData and SQLPutData instead of calling SQLExecute again.
        return executeStatement(s);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        requireNoPendingData(s);
        // A failure here throws, so nothing is executed.
        prepareStatement(s, statementText(text, length));
        return executeStatement(s);
    });
}

// Every check comes before the assignment, so a refused call keeps the former binding of that
// number. Only the addresses are stored: the caller's buffers have to stay valid until the
// statement has run.
QDB_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                              SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                              SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                              SQLLEN* indicator) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (number < 1)
            throw OdbcError("07009", "Invalid descriptor index: parameters are numbered from 1.", SQLITE_RANGE);
        if (ioType != SQL_PARAM_INPUT)
            throw OdbcError("HYC00", "Optional feature not implemented: only input parameters.", SQLITE_MISUSE);
        if (!isKnownCType(cType))
            throw OdbcError("HY003", "Invalid application buffer type " + std::to_string(cType) + ".", SQLITE_MISUSE);
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        // A null value alone is allowed, since the indicator can say SQL_NULL_DATA.
        if (!value && !indicator)
            throw OdbcError("HY009", "Invalid use of null pointer: neither value nor length given.", SQLITE_MISUSE);
        // The map is keyed by parameter number, so parameters can be bound in any order, even
        // before a statement is prepared, and binding a number again replaces it.
        s.parameters[number] =
            ParameterBinding{ioType, cType, sqlType, columnSize, digits, value, bufferLength, indicator};
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* count) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (!s.prepared)
            throw OdbcError("HY010", "Function sequence error: no statement was prepared.", SQLITE_MISUSE);
        // SQLite returns the largest parameter number, which for plain "?" markers is also how
        // many there are.
        if (count)
            *count = static_cast<SQLSMALLINT>(sqlite3_bind_parameter_count(s.prepared.get()));
        return SQL_SUCCESS;
    });
}

// SQLite knows no parameter's type: every parameter is described as Access
// describes one it cannot place, a text of up to 255 characters, which any
// value the key database holds converts from.
QDB_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                              SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (!s.prepared)
            throw OdbcError("HY010", "Function sequence error: no statement was prepared.", SQLITE_MISUSE);
        if (number < 1 || number > sqlite3_bind_parameter_count(s.prepared.get()))
            throw OdbcError("07009",
                            "Invalid descriptor index " + std::to_string(number) + ": the statement has " +
                                std::to_string(sqlite3_bind_parameter_count(s.prepared.get())) + " parameters.",
                            SQLITE_RANGE);
        if (type)
            *type = SQL_VARCHAR;
        if (size)
            *size = 255;
        if (digits)
            *digits = 0;
        if (nullable)
            *nullable = SQL_NULLABLE_UNKNOWN;
        return SQL_SUCCESS;
    });
}

// Hands out the pending parameters one by one and runs the statement after the last. With
// parameters 2 and 5 pending, the first call returns the token of 2, the second that of 5, and the
// third moves the index to 2, past the end, and executes.
QDB_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* token) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) -> SQLRETURN {
        if (!s.needData)
            throw OdbcError("HY010", "Function sequence error: no data at execution is pending.", SQLITE_MISUSE);
        // putStarted means that a parameter has been handed out. It is false at the first call, so
        // the index then stays on the first parameter.
        if (s.putStarted)
            ++s.pendingIndex;
        s.putStarted = false;
        if (s.pendingIndex < s.pendingParameters.size()) {
            const ParameterBinding& p = s.parameters.at(s.pendingParameters[s.pendingIndex]);
            // The token is the value pointer given to SQLBindParameter; by it the application
            // recognises which parameter is wanted.
            if (token)
                *token = p.value;
            s.putStarted = true; // the caller now sends this parameter with SQLPutData
            // SQLPutData appends, so a value left from an earlier execution would otherwise end up
            // in front of the new one.
            s.putValues.erase(s.pendingParameters[s.pendingIndex]);
            return SQL_NEED_DATA;
        }
        // Cleared before the run, so that a failing execution does not leave the statement waiting
        // for data that has already been sent.
        s.needData = false;
        return executeWithCollectedData(s);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER data, SQLLEN length) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (!s.needData || !s.putStarted || s.pendingIndex >= s.pendingParameters.size())
            throw OdbcError("HY010", "Function sequence error: call SQLParamData first.", SQLITE_MISUSE);
        SQLUSMALLINT number = s.pendingParameters[s.pendingIndex];
        const ParameterBinding& p = s.parameters.at(number);
        // Creates an entry without a value if there is none yet; an entry without a value stands
        // for NULL.
        auto& collected = s.putValues[number];
        // NULL discards the pieces collected so far for this parameter.
        if (length == SQL_NULL_DATA) {
            collected.reset();
            return SQL_SUCCESS;
        }
        // A null pointer with length 0 is an empty piece and is accepted; with SQL_NTS it is
        // refused, as that length is not 0.
        if (!data && length != 0)
            throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
        if (length < 0 && length != SQL_NTS)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        // SQL_C_DEFAULT leaves the buffer type open, so it follows from the SQL type given at
        // binding.
        SQLSMALLINT cType = p.cType == SQL_C_DEFAULT ? defaultCType(p.sqlType) : p.cType;
        std::string piece;
        if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY)
            piece = cType == SQL_C_BINARY ? std::string(static_cast<const char*>(data), static_cast<size_t>(length))
                                          : textFromCBuffer(cType, data, length, 0);
        else
            throw OdbcError("HYC00", "Data at execution is supported for text and binary parameters only.",
                            SQLITE_MISUSE);
        // Starts the text at the first piece, so a single empty piece gives an empty string and
        // not NULL.
        if (!collected)
            collected = std::string();
        *collected += piece;
        // A piece may end inside a character: the whole text is checked when the statement runs.
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        // Closing without an open cursor is an error in this function, as ODBC requires;
        // SQLFreeStmt with SQL_CLOSE is the call that tolerates it.
        if (!s.cursorOpen)
            throw OdbcError("24000", "Invalid cursor state: no cursor is open.", SQLITE_MISUSE);
        closeCursor(s);
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) { return cancelStatement(hstmt); }

QDB_EXPORT SQLRETURN SQL_API SQLCancelHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (handleType == SQL_HANDLE_STMT)
        return cancelStatement(handle);
    if (handleType != SQL_HANDLE_DBC)
        return SQL_INVALID_HANDLE;
    // From another thread while a call on the connection holds its lock (a
    // commit, a statement): that call's wait for another program's lock on the
    // file ends (HY008). With no call in progress there is nothing to cancel.
    Dbc* dbc = find<Dbc>(handle, HandleKind::Dbc);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    std::unique_lock busy(dbc->lock(), std::try_to_lock);
    if (!busy.owns_lock())
        dbc->busyWait.cancel();
    return SQL_SUCCESS;
}
