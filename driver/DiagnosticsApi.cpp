// Reading diagnostics: SQLGetDiagRec and SQLGetDiagField. Reading a record
// never consumes it: driver managers read the same record again with a bigger
// buffer.
#include "driver/Buffers.h"
#include "driver/EntryPoint.h"
#include "driver/Statement.h"

#include <cstring>

namespace qdb::driver {

const char* classOrigin(const std::string& sqlstate) {
    // Classes defined by ISO 9075; "IM" and the ODBC-only states are ODBC 3.0.
    if (sqlstate.rfind("IM", 0) == 0 || sqlstate.rfind("HY", 0) == 0)
        return "ODBC 3.0";
    return "ISO 9075";
}

// Looks the whole state up first and falls back to its class: "42S02" has an ISO class but an ODBC
// subclass, while "42000" is not listed and gets the class's answer. A state added to the list
// needs all five characters, since the comparison is exact.
const char* subclassOrigin(const std::string& sqlstate) {
    static const char* odbcStates[] = {"01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02",
                                       "25S01", "25S02", "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22",
                                       "HY095", "HY097", "HY098", "HY099", "HY100", "HY101", "HY105", "HY107", "HY109",
                                       "HY110", "HY111", "HYT00", "HYT01", "IM001", "IM002", "IM003", "IM004", "IM005",
                                       "IM006", "IM007", "IM008", "IM010", "IM011", "IM012"};
    for (const char* s : odbcStates)
        if (sqlstate == s)
            return "ODBC 3.0";
    return classOrigin(sqlstate);
}

namespace {

// The caller's type picks the kind of handle looked up; a type outside these four gives null,
// which withDiagnostics() turns into SQL_INVALID_HANDLE.
Handle* handleOf(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV:
        return findHandle(handle, HandleKind::Env);
    case SQL_HANDLE_DBC:
        return findHandle(handle, HandleKind::Dbc);
    case SQL_HANDLE_STMT:
        return findHandle(handle, HandleKind::Stmt);
    case SQL_HANDLE_DESC:
        return findHandle(handle, HandleKind::Desc);
    default:
        return nullptr;
    }
}

std::string fullMessage(const DiagRecord& r) { return std::string(kMessagePrefix) + " " + r.message; }

std::string dynamicFunction(const Handle& h, SQLINTEGER& code) {
    // Set before the first return, because diagField() passes an uninitialized variable and hands
    // it to the caller for the code field.
    code = SQL_DIAG_UNKNOWN_STATEMENT;
    if (h.kind != HandleKind::Stmt)
        return "";
    const auto& s = static_cast<const Stmt&>(h);
    if (!s.kind())
        return "";
    switch (*s.kind()) {
    case StatementKind::Select:
        code = SQL_DIAG_SELECT_CURSOR;
        return "SELECT CURSOR";
    case StatementKind::Insert:
        code = SQL_DIAG_INSERT;
        return "INSERT";
    case StatementKind::Update:
        code = SQL_DIAG_UPDATE_WHERE;
        return "UPDATE WHERE";
    case StatementKind::Delete:
        code = SQL_DIAG_DELETE_WHERE;
        return "DELETE WHERE";
    case StatementKind::CreateTable:
        code = SQL_DIAG_CREATE_TABLE;
        return "CREATE TABLE";
    case StatementKind::CreateIndex:
        code = SQL_DIAG_CREATE_INDEX;
        return "CREATE INDEX";
    case StatementKind::DropTable:
        code = SQL_DIAG_DROP_TABLE;
        return "DROP TABLE";
    case StatementKind::DropIndex:
        code = SQL_DIAG_DROP_INDEX;
        return "DROP INDEX";
    }
    return "";
}

// Writes a field of fixed size. T is named at each call because it sets how many bytes reach the
// caller's memory; memcpy also copes with an address not aligned for T. A null target is skipped
// and still succeeds.
template <class T>
SQLRETURN put(T value, SQLPOINTER target) {
    if (target)
        std::memcpy(target, &value, sizeof value);
    return SQL_SUCCESS;
}

// Header fields belong to the handle as a whole, so they are answered before record is looked at
// and work with record 0.
SQLRETURN diagField(Handle& h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT bufferLength,
                    SQLSMALLINT* length) {
    const auto& records = h.diag.records();
    // Header fields.
    switch (field) {
    case SQL_DIAG_NUMBER:
        return put<SQLINTEGER>(static_cast<SQLINTEGER>(records.size()), info);
    case SQL_DIAG_RETURNCODE:
        return put<SQLRETURN>(h.diag.returnCode, info);
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (h.kind != HandleKind::Stmt)
            return SQL_ERROR;
        {
            const auto& s = static_cast<const Stmt&>(h);
            // rowCount is -1 after a SELECT, while the cursor count is the number of rows held in
            // the result and drops to 0 once the cursor is closed.
            SQLLEN count = field == SQL_DIAG_ROW_COUNT ? s.rowCount : static_cast<SQLLEN>(s.result.rows.size());
            return put<SQLLEN>(count, info);
        }
    case SQL_DIAG_DYNAMIC_FUNCTION: {
        if (h.kind != HandleKind::Stmt)
            return SQL_ERROR;
        SQLINTEGER code;
        return copyText(dynamicFunction(h, code), info, bufferLength, length, nullptr);
    }
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE: {
        if (h.kind != HandleKind::Stmt)
            return SQL_ERROR;
        SQLINTEGER code;
        dynamicFunction(h, code);
        return put<SQLINTEGER>(code, info);
    }
    default:
        break;
    }
    // Records count from 1: with two records, 2 reads index 1 and 3 gives SQL_NO_DATA, which ends
    // a caller's loop. These checks come before the field itself is judged, so an unknown field
    // past the last record also gives SQL_NO_DATA.
    if (record < 1)
        return SQL_ERROR;
    if (static_cast<size_t>(record) > records.size())
        return SQL_NO_DATA;
    const DiagRecord& r = records[static_cast<size_t>(record) - 1];
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return copyText(r.sqlstate, info, bufferLength, length, nullptr);
    case SQL_DIAG_NATIVE:
        return put<SQLINTEGER>(r.native, info);
    case SQL_DIAG_MESSAGE_TEXT:
        return copyText(fullMessage(r), info, bufferLength, length, nullptr);
    case SQL_DIAG_CLASS_ORIGIN:
        return copyText(classOrigin(r.sqlstate), info, bufferLength, length, nullptr);
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return copyText(subclassOrigin(r.sqlstate), info, bufferLength, length, nullptr);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        std::string name;
        if (h.kind == HandleKind::Dbc)
            name = static_cast<const Dbc&>(h).dataSource;
        else if (h.kind == HandleKind::Stmt)
            name = static_cast<const Stmt&>(h).dbc.dataSource;
        return copyText(name, info, bufferLength, length, nullptr);
    }
    case SQL_DIAG_ROW_NUMBER:
        // A failure in one of several parameter sets puts the set's number here, so the third set
        // gives 3.
        return put<SQLLEN>(r.row, info);
    case SQL_DIAG_COLUMN_NUMBER:
        return put<SQLINTEGER>(r.column, info);
    default:
        return SQL_ERROR;
    }
}

// Reading diagnostics leaves them as they are: no entry() here, which would clear them.
template <class F>
SQLRETURN withDiagnostics(SQLSMALLINT type, SQLHANDLE handle, F&& body) noexcept {
    Handle* h = handleOf(type, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // A failure while copying, such as running out of memory, becomes SQL_ERROR and adds no
    // record, which would change the list being read.
    try {
        // Held until body returns, since body works on references into the record list, which a
        // call through entry() on another thread would clear.
        std::lock_guard guard(h->lock());
        return body(*h);
    } catch (...) {
        return SQL_ERROR;
    }
}

} // namespace

} // namespace qdb::driver

using namespace qdb::driver;

QDB_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlstate,
                                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                           SQLSMALLINT* textLength) {
    return withDiagnostics(type, handle, [&](Handle& h) -> SQLRETURN {
        // Both are checked first, so that a bad argument is SQL_ERROR even when the handle has no
        // records.
        if (record < 1 || bufferLength < 0)
            return SQL_ERROR;
        const auto& records = h.diag.records();
        if (static_cast<size_t>(record) > records.size())
            return SQL_NO_DATA;
        const DiagRecord& r = records[static_cast<size_t>(record) - 1];
        // Six bytes are the five characters of a state and the closing zero. The result of this
        // copy is not used: the return code tells about the message alone.
        if (sqlstate)
            copyText(r.sqlstate, sqlstate, 6, static_cast<SQLSMALLINT*>(nullptr), nullptr);
        if (native)
            *native = r.native;
        return copyText(fullMessage(r), message, bufferLength, textLength, nullptr);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                             SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    // record goes on unchecked: diagField() tests it only for record fields, since a header field
    // takes any number.
    return withDiagnostics(type, handle,
                           [&](Handle& h) { return diagField(h, record, field, info, bufferLength, length); });
}
