// Statement attributes: SQLSetStmtAttr and SQLGetStmtAttr.
#include "driver/EntryPoint.h"
#include "driver/Statement.h"

#include <cstring>

using namespace qdb::driver;

namespace {

// ODBC passes an integer attribute in the pointer argument itself: a "pointer" of 10 means the
// number 10 and is never dereferenced. The step through uintptr_t is needed because a pointer
// cannot be static_cast to an integer.
SQLULEN number(SQLPOINTER value) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value)); }

// Returns the error instead of throwing it, so that the throw stands visibly in the case that
// refuses the value.
OdbcError invalidValue(const char* what) {
    return OdbcError("HY024", std::string("Invalid attribute value for ") + what + ".", SQLITE_MISUSE);
}

// ODBC's answer when a driver puts another value in place of the one asked for: the call succeeds,
// with warning 01S02 in the diagnostics. It changes no attribute itself, so a caller that has a
// substitute to store must do so first.
SQLRETURN changed(Stmt& s, const char* what) {
    s.diag.add("01S02", std::string("Option value changed: ") + what, 0);
    return SQL_SUCCESS_WITH_INFO;
}

// Answers in one of three ways: it stores the value in the Stmt, it succeeds with a warning
// through changed, or it throws for what the driver cannot do. It does not touch a result that is
// already open. A new attribute needs its counterpart in get.
SQLRETURN set(Stmt& s, SQLINTEGER attribute, SQLPOINTER value) {
    // Computed for pointer attributes as well, which is harmless; those cases use value and ignore
    // v.
    SQLULEN v = number(value);
    switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    // The ODBC 2 rowset size shares its field with the ODBC 3 array size, so setting either one
    // changes both.
    case SQL_ROWSET_SIZE:
        // A rowset of no rows could never advance through a result, so 0 is refused and the former
        // size stays.
        if (v == 0)
            throw invalidValue("SQL_ATTR_ROW_ARRAY_SIZE");
        s.rowArraySize = v;
        return SQL_SUCCESS;
    // SQL_BIND_BY_COLUMN is 0 and any other number is the length of the application's row
    // structure, so there is no value to refuse.
    case SQL_ATTR_ROW_BIND_TYPE:
        s.rowBindType = v;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        // This and the other pointer attributes keep an address in the application's memory. The
        // application owns it and must keep it valid for as long as it is set; null switches the
        // feature off.
        s.rowBindOffset = static_cast<SQLLEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        s.rowsFetched = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        s.rowStatus = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR:
        s.rowOperation = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        // Like the rowset size, a parameter set count has to be at least 1.
        if (v == 0)
            throw invalidValue("SQL_ATTR_PARAMSET_SIZE");
        s.paramsetSize = v;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
        s.paramBindType = v;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        s.paramBindOffset = static_cast<SQLLEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        s.paramsProcessed = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
        s.paramStatus = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        s.paramOperation = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        // 0, the default, means no limit in ODBC.
        s.maxRows = v;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
        s.maxLength = v;
        return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT:
        s.queryTimeout = v;
        return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
        s.noScan = v;
        return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
        s.retrieveData = v;
        return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
        s.metadataId = v;
        return SQL_SUCCESS;
    case SQL_ATTR_KEYSET_SIZE:
        s.keysetSize = v;
        return SQL_SUCCESS;
    case SQL_ATTR_SIMULATE_CURSOR:
        s.simulateCursor = v;
        return SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        s.fetchBookmark = value;
        return SQL_SUCCESS;
    // Results are read whole at execution: a static, read-only cursor.
    case SQL_ATTR_CURSOR_TYPE:
        if (v == SQL_CURSOR_FORWARD_ONLY || v == SQL_CURSOR_STATIC) {
            s.cursorType = v;
            return SQL_SUCCESS;
        }
        // Keyset-driven and dynamic cursors are replaced by a static one. The substitute is stored
        // before the warning, so SQLGetStmtAttr reports the type that is really in force.
        s.cursorType = SQL_CURSOR_STATIC;
        return changed(s, "the cursor is static.");
    case SQL_ATTR_CURSOR_SCROLLABLE:
        s.cursorScrollable = v;
        // Scrollability and cursor type describe the same thing, so the type is moved along.
        // Asking for SQL_SCROLLABLE makes the cursor static; any other value makes it
        // forward-only.
        s.cursorType = v == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        // Nothing is stored, since there is only one behaviour. SQL_UNSPECIFIED leaves the choice
        // to the driver and so needs no warning; SQL_SENSITIVE gets one.
        if (v == SQL_INSENSITIVE || v == SQL_UNSPECIFIED)
            return SQL_SUCCESS;
        return changed(s, "the cursor is insensitive.");
    case SQL_ATTR_CONCURRENCY:
        // Locking and optimistic modes are answered with the warning, and reading the attribute
        // back still gives read-only.
        if (v == SQL_CONCUR_READ_ONLY)
            return SQL_SUCCESS;
        return changed(s, "the cursor is read-only.");
    case SQL_ATTR_USE_BOOKMARKS:
        // Off is already the state, so a program that sets it explicitly succeeds. Turning
        // bookmarks on is refused outright, not replaced with a warning; the next two attributes
        // work the same way.
        if (v == SQL_UB_OFF)
            return SQL_SUCCESS;
        throw OdbcError("HYC00", "Optional feature not implemented: bookmarks.", SQLITE_MISUSE);
    case SQL_ATTR_ASYNC_ENABLE:
        if (v == SQL_ASYNC_ENABLE_OFF)
            return SQL_SUCCESS;
        throw OdbcError("HYC00", "Optional feature not implemented: asynchronous execution.", SQLITE_MISUSE);
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (v == SQL_FALSE)
            return SQL_SUCCESS;
        throw OdbcError("HYC00", "Optional feature not implemented: automatic parameter description.", SQLITE_MISUSE);
    // The built-in descriptors can be read through get, but an application cannot put its own in
    // their place.
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
        throw OdbcError("HYC00", "Optional feature not implemented: explicit descriptors.", SQLITE_MISUSE);
    // Attributes that get answers but set does not list, such as SQL_ATTR_ROW_NUMBER and the
    // implementation descriptors, end here too.
    default:
        throw OdbcError("HY092", "Invalid attribute/option identifier " + std::to_string(attribute) + ".",
                        SQLITE_MISUSE);
    }
}

// The type T fixes how many bytes are written, so the caller's variable must be that wide: a
// SQLULEN takes 8 bytes on a 64-bit system. Where the value is a plain constant, T has to be
// spelled out, because it would otherwise be deduced as int and only 4 bytes would be written.
template <class T>
SQLRETURN put(T value, SQLPOINTER target, SQLINTEGER* length) {
    // A null target is allowed, so a caller can ask for the length alone. memcpy makes no demand
    // on the alignment of the target.
    if (target)
        std::memcpy(target, &value, sizeof value);
    if (length)
        *length = sizeof value;
    return SQL_SUCCESS;
}

// Reads the fields that set writes. Attributes for which only one value is possible are answered
// with a constant, as there is no need to look at the Stmt.
SQLRETURN get(Stmt& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
    switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        return put(s.rowArraySize, value, length);
    case SQL_ATTR_ROW_BIND_TYPE:
        return put(s.rowBindType, value, length);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        // Pointer attributes give back the stored address itself, not the value it points to.
        return put(s.rowBindOffset, value, length);
    case SQL_ATTR_ROWS_FETCHED_PTR:
        return put(s.rowsFetched, value, length);
    case SQL_ATTR_ROW_STATUS_PTR:
        return put(s.rowStatus, value, length);
    case SQL_ATTR_ROW_OPERATION_PTR:
        return put(s.rowOperation, value, length);
    case SQL_ATTR_PARAMSET_SIZE:
        return put(s.paramsetSize, value, length);
    case SQL_ATTR_PARAM_BIND_TYPE:
        return put(s.paramBindType, value, length);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        return put(s.paramBindOffset, value, length);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        return put(s.paramsProcessed, value, length);
    case SQL_ATTR_PARAM_STATUS_PTR:
        return put(s.paramStatus, value, length);
    case SQL_ATTR_PARAM_OPERATION_PTR:
        return put(s.paramOperation, value, length);
    case SQL_ATTR_MAX_ROWS:
        return put(s.maxRows, value, length);
    case SQL_ATTR_MAX_LENGTH:
        return put(s.maxLength, value, length);
    case SQL_ATTR_QUERY_TIMEOUT:
        return put(s.queryTimeout, value, length);
    case SQL_ATTR_NOSCAN:
        return put(s.noScan, value, length);
    case SQL_ATTR_RETRIEVE_DATA:
        return put(s.retrieveData, value, length);
    case SQL_ATTR_METADATA_ID:
        return put(s.metadataId, value, length);
    case SQL_ATTR_KEYSET_SIZE:
        return put(s.keysetSize, value, length);
    case SQL_ATTR_SIMULATE_CURSOR:
        return put(s.simulateCursor, value, length);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return put(s.fetchBookmark, value, length);
    case SQL_ATTR_CURSOR_TYPE:
        return put(s.cursorType, value, length);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Derived from the cursor type and not from cursorScrollable, so the answer is right
        // whichever of the two attributes was set last: after SQL_SCROLLABLE and then a
        // forward-only type, it is SQL_NONSCROLLABLE.
        return put<SQLULEN>(s.cursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE, value,
                            length);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return put<SQLULEN>(SQL_INSENSITIVE, value, length);
    case SQL_ATTR_CONCURRENCY:
        return put<SQLULEN>(SQL_CONCUR_READ_ONLY, value, length);
    case SQL_ATTR_USE_BOOKMARKS:
        return put<SQLULEN>(SQL_UB_OFF, value, length);
    case SQL_ATTR_ASYNC_ENABLE:
        return put<SQLULEN>(SQL_ASYNC_ENABLE_OFF, value, length);
    case SQL_ATTR_ENABLE_AUTO_IPD:
        return put<SQLULEN>(SQL_FALSE, value, length);
    case SQL_ATTR_ROW_NUMBER:
        // rowsetStart counts from 0 and ODBC from 1, so a rowset starting at index 20 of 25 rows
        // gives 21. The answer is 0 when no cursor is open, before the first fetch (-1) and past
        // the last row.
        return put<SQLULEN>(s.cursorOpen && s.rowsetStart >= 0 &&
                                    static_cast<size_t>(s.rowsetStart) < s.result.rows.size()
                                ? static_cast<SQLULEN>(s.rowsetStart + 1)
                                : 0,
                            value, length);
    case SQL_ATTR_APP_ROW_DESC:
        // SQLHANDLE is a void pointer and forgets its type, so the cast settles which address is
        // handed out: that of the Handle base. The descriptor is a member of the Stmt, and its
        // handle is valid only as long as the statement lives.
        return put<SQLHANDLE>(static_cast<Handle*>(&s.appRowDesc), value, length);
    case SQL_ATTR_APP_PARAM_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.appParamDesc), value, length);
    case SQL_ATTR_IMP_ROW_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.implRowDesc), value, length);
    case SQL_ATTR_IMP_PARAM_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.implParamDesc), value, length);
    default:
        throw OdbcError("HY092", "Invalid attribute/option identifier " + std::to_string(attribute) + ".",
                        SQLITE_MISUSE);
    }
}

} // namespace

// The length matters only for string attributes; those handled here are numbers and pointers, so
// it is ignored.
QDB_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER /*length*/) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return set(s, attribute, value); });
}

// The buffer length is not consulted, as the attribute alone decides the size; length receives the
// number of bytes the value takes.
QDB_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER /*bufferLength*/, SQLINTEGER* length) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return get(s, attribute, value, length); });
}
