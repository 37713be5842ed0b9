// Statement attributes: SQLSetStmtAttr and SQLGetStmtAttr.
#include "driver/EntryPoint.h"
#include "driver/Statement.h"

#include <cstring>
#include <type_traits>
#include <variant>

using namespace qdb::driver;

namespace {

// ODBC passes an integer attribute in the pointer argument itself, so the pointer's bits are the
// value and are not dereferenced.
SQLULEN number(SQLPOINTER value) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value)); }

OdbcError invalidValue(const char* what) {
    return OdbcError("HY024", std::string("Invalid attribute value for ") + what + ".", SQLITE_MISUSE);
}

// Adds a warning instead of throwing, so the call still succeeds. The caller must already have
// left the statement with the value that really applies.
SQLRETURN changed(Stmt& s, const char* what) {
    s.diag.add("01S02", std::string("Option value changed: ") + what, 0);
    return SQL_SUCCESS_WITH_INFO;
}

// T decides how many bytes reach the application's buffer. Callers whose expression has another
// type therefore spell out put<SQLULEN> or put<SQLHANDLE>: a plain int would fill only part of an
// eight-byte SQLULEN.
template <class T>
SQLRETURN put(T value, SQLPOINTER target, SQLINTEGER* length) {
    if (target)
        std::memcpy(target, &value, sizeof value);
    // The size is reported even when no target was given.
    if (length)
        *length = sizeof value;
    return SQL_SUCCESS;
}

// Attributes that are a field of the statement, set and read as they are.
using Field =
    std::variant<SQLULEN Stmt::*, SQLLEN * Stmt::*, SQLULEN * Stmt::*, SQLUSMALLINT * Stmt::*, SQLPOINTER Stmt::*>;
struct Stored {
    SQLINTEGER attribute;
    Field field;
    const char* nonZeroName = nullptr; // set: the name a 0 is refused under; nullptr when 0 is fine
};

// Both rowset size attributes share one field, so setting either changes what the other reads, and
// a 0 for either is refused under the same name.
const Stored kStored[] = {
    {SQL_ATTR_ROW_ARRAY_SIZE, &Stmt::rowArraySize, "SQL_ATTR_ROW_ARRAY_SIZE"},
    {SQL_ROWSET_SIZE, &Stmt::rowArraySize, "SQL_ATTR_ROW_ARRAY_SIZE"},
    {SQL_ATTR_ROW_BIND_TYPE, &Stmt::rowBindType},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, &Stmt::rowBindOffset},
    {SQL_ATTR_ROWS_FETCHED_PTR, &Stmt::rowsFetched},
    {SQL_ATTR_ROW_STATUS_PTR, &Stmt::rowStatus},
    {SQL_ATTR_ROW_OPERATION_PTR, &Stmt::rowOperation},
    {SQL_ATTR_PARAMSET_SIZE, &Stmt::paramsetSize, "SQL_ATTR_PARAMSET_SIZE"},
    {SQL_ATTR_PARAM_BIND_TYPE, &Stmt::paramBindType},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, &Stmt::paramBindOffset},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, &Stmt::paramsProcessed},
    {SQL_ATTR_PARAM_STATUS_PTR, &Stmt::paramStatus},
    {SQL_ATTR_PARAM_OPERATION_PTR, &Stmt::paramOperation},
    {SQL_ATTR_MAX_ROWS, &Stmt::maxRows},
    {SQL_ATTR_MAX_LENGTH, &Stmt::maxLength},
    {SQL_ATTR_QUERY_TIMEOUT, &Stmt::queryTimeout},
    {SQL_ATTR_NOSCAN, &Stmt::noScan},
    {SQL_ATTR_RETRIEVE_DATA, &Stmt::retrieveData},
    {SQL_ATTR_METADATA_ID, &Stmt::metadataId},
    {SQL_ATTR_KEYSET_SIZE, &Stmt::keysetSize},
    {SQL_ATTR_SIMULATE_CURSOR, &Stmt::simulateCursor},
    {SQL_ATTR_FETCH_BOOKMARK_PTR, &Stmt::fetchBookmark},
};

// Attributes that keep one value: another is changed back (01S02) or refused
// as a feature the driver lacks (HYC00).
struct Fixed {
    SQLINTEGER attribute;
    SQLULEN value;
    // True throws HYC00 for another value; false keeps the fixed value and warns with 01S02.
    bool refused;
    // Ends the message in both cases, so it names the feature when refused and states the fact
    // when changed back.
    const char* why;
};

const Fixed kFixed[] = {
    {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, false, "the cursor is read-only."},
    {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, true, "bookmarks."},
    {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, true, "asynchronous execution."},
    {SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE, true, "automatic parameter description."},
};

// Null tells set and get to go on to the next place an attribute may be handled.
template <class Row, size_t N>
const Row* rowFor(const Row (&rows)[N], SQLINTEGER attribute) {
    for (const Row& r : rows)
        if (r.attribute == attribute)
            return &r;
    return nullptr;
}

OdbcError unknownAttribute(SQLINTEGER attribute) {
    return OdbcError("HY092", "Invalid attribute/option identifier " + std::to_string(attribute) + ".", SQLITE_MISUSE);
}

// The zero check comes before the assignment, so a refused value leaves the field as it was: a
// paramset size of 0 throws HY024 and the old size stays.
SQLRETURN setStored(Stmt& s, const Stored& a, SQLPOINTER value) {
    if (a.nonZeroName && number(value) == 0)
        throw invalidValue(a.nonZeroName);
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(s.*field)>;
            // s.*field is an lvalue, so decltype yields a reference, which is_pointer_v would not
            // count as a pointer; hence the remove_reference_t above. The branch must be constexpr
            // because each assignment compiles only for its own kind of field.
            if constexpr (std::is_pointer_v<T>)
                s.*field = static_cast<T>(value);
            else
                s.*field = number(value);
        },
        a.field);
    return SQL_SUCCESS;
}

// Nothing is stored here. Asking for the value already in force succeeds silently, and get goes on
// answering from the table.
SQLRETURN setFixed(Stmt& s, const Fixed& a, SQLPOINTER value) {
    if (number(value) == a.value)
        return SQL_SUCCESS;
    if (a.refused)
        throw OdbcError("HYC00", std::string("Optional feature not implemented: ") + a.why, SQLITE_MISUSE);
    return changed(s, a.why);
}

// Results are read whole at execution: a static, read-only cursor.
SQLRETURN setCursor(Stmt& s, SQLINTEGER attribute, SQLULEN v) {
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        if (v == SQL_CURSOR_FORWARD_ONLY || v == SQL_CURSOR_STATIC) {
            s.cursorType = v;
            return SQL_SUCCESS;
        }
        // Any other type, such as keyset-driven or dynamic, is replaced before the warning, so
        // reading the attribute back shows the cursor the application really has.
        s.cursorType = SQL_CURSOR_STATIC;
        return changed(s, "the cursor is static.");
    case SQL_ATTR_CURSOR_SCROLLABLE:
        s.cursorScrollable = v;
        // Scrollability also selects the type, because get derives its answer from cursorType.
        s.cursorType = v == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        // Nothing needs storing, since get reports SQL_INSENSITIVE whatever was asked.
        if (v == SQL_INSENSITIVE || v == SQL_UNSPECIFIED)
            return SQL_SUCCESS;
        return changed(s, "the cursor is insensitive.");
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
        throw OdbcError("HYC00", "Optional feature not implemented: explicit descriptors.", SQLITE_MISUSE);
    // Attributes that get can read but nothing sets, such as SQL_ATTR_ROW_NUMBER, also end here.
    default:
        throw unknownAttribute(attribute);
    }
}

SQLRETURN set(Stmt& s, SQLINTEGER attribute, SQLPOINTER value) {
    if (const Stored* a = rowFor(kStored, attribute))
        return setStored(s, *a, value);
    if (const Fixed* a = rowFor(kFixed, attribute))
        return setFixed(s, *a, value);
    return setCursor(s, attribute, number(value));
}

// The row number of the current row, 0 when there is none.
SQLULEN rowNumber(const Stmt& s) {
    // rowsetStart counts from 0 and is -1 before the first fetch; testing the sign first keeps -1
    // from becoming a huge size_t. With three rows, a start of 0 gives row 1 and a start of 3
    // gives 0. In a larger rowset this is the number of its first row.
    const bool onRow = s.cursorOpen && s.rowsetStart >= 0 && static_cast<size_t>(s.rowsetStart) < s.result.rows.size();
    return onRow ? static_cast<SQLULEN>(s.rowsetStart + 1) : 0;
}

SQLRETURN get(Stmt& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
    if (const Stored* a = rowFor(kStored, attribute))
        return std::visit([&](auto field) { return put(s.*field, value, length); }, a->field);
    if (const Fixed* a = rowFor(kFixed, attribute))
        return put<SQLULEN>(a->value, value, length);
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        return put(s.cursorType, value, length);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Derived from the type, since setting SQL_ATTR_CURSOR_TYPE leaves cursorScrollable alone:
        // after a change from the defaults to static, that field still says nonscrollable while
        // this answers SQL_SCROLLABLE.
        return put<SQLULEN>(s.cursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE, value,
                            length);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return put<SQLULEN>(SQL_INSENSITIVE, value, length);
    case SQL_ATTR_ROW_NUMBER:
        return put<SQLULEN>(rowNumber(s), value, length);
    case SQL_ATTR_APP_ROW_DESC:
        // Converted to Handle* before it becomes a void pointer, because a void pointer must be
        // cast back to the type it came from and a base may have another address. The descriptor
        // is a member of the statement and lives only as long as it does.
        return put<SQLHANDLE>(static_cast<Handle*>(&s.appRowDesc), value, length);
    case SQL_ATTR_APP_PARAM_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.appParamDesc), value, length);
    case SQL_ATTR_IMP_ROW_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.implRowDesc), value, length);
    case SQL_ATTR_IMP_PARAM_DESC:
        return put<SQLHANDLE>(static_cast<Handle*>(&s.implParamDesc), value, length);
    default:
        throw unknownAttribute(attribute);
    }
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER /*length*/) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return set(s, attribute, value); });
}

// The buffer length is ignored because the values are integers, pointers and handles of fixed
// size; the application must provide room for the whole value.
QDB_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER /*bufferLength*/, SQLINTEGER* length) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return get(s, attribute, value, length); });
}
