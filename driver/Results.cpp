// Result entry points: describing columns, binding, fetching, reading data.
#include "driver/Buffers.h"
#include "driver/Conversion.h"
#include "driver/EntryPoint.h"
#include "driver/Statement.h"

#include <cstring>
#include <utility>

using namespace qdb::driver;

namespace {

// ODBC numbers columns from 1 and the vector counts from 0, so column 1 is columns[0]. Zero has to
// be refused before the subtraction at the end, which would otherwise index far outside the
// vector.
const ColumnInfo& columnAt(const Stmt& s, SQLUSMALLINT number) {
    const auto& columns = resultColumns(s);
    if (number == 0)
        throw OdbcError("07009", "Invalid descriptor index: bookmarks are not supported.", SQLITE_RANGE);
    if (number > columns.size())
        throw OdbcError("07009",
                        "Invalid descriptor index " + std::to_string(number) + ": the result has " +
                            std::to_string(columns.size()) + " columns.",
                        SQLITE_RANGE);
    return columns[number - 1];
}

// A prepared statement is enough: its columns can be described before it is executed. Fetching
// asks for more, namely an open cursor.
void requireDescribable(const Stmt& s) {
    if (!s.cursorOpen && !s.prepared)
        throw OdbcError("HY010", "Function sequence error: no statement was prepared or executed.", SQLITE_MISUSE);
}

// Puts row `row` of the rowset into the bound buffers; false when a column failed.
SQLRETURN fillBoundRow(Stmt& s, const std::vector<Value>& values, SQLULEN row) {
    // Starts as success and can only be lowered to SQL_SUCCESS_WITH_INFO, so one column's warning
    // is kept whatever the later columns return. An OdbcError thrown on the way ends the row at
    // that column; fetch decides what becomes of it.
    SQLRETURN rc = SQL_SUCCESS;
    // The application's offset is read through its pointer again for each row and added to both
    // the data and the indicator addresses. It can thus move all its buffers at once without
    // binding them again.
    SQLLEN offsetBytes = s.rowBindOffset ? *s.rowBindOffset : 0;
    for (const auto& [number, b] : s.columnBindings) {
        // SQLBindCol does not compare the number with a result, so bindings may outlast a wider
        // one. A binding for column 5 is passed over when the row has three values.
        if (number > values.size())
            continue;
        const ColumnInfo& column = s.result.columns[number - 1];
        // SQL_C_DEFAULT is settled here and not at binding time, because only the result at hand
        // tells the column's SQL type.
        SQLSMALLINT cType = b.cType == SQL_C_DEFAULT ? defaultCType(column.sqlType) : b.cType;
        // Column-wise binding gives each column its own array, so the step is one element;
        // otherwise rowBindType is itself the size in bytes of the application's row structure.
        // For row 2, an element size of 4 gives target + 8, and a 24-byte structure gives target +
        // 48.
        size_t stride = s.rowBindType == SQL_BIND_BY_COLUMN ? elementSize(cType, b.bufferLength) : s.rowBindType;
        char* target = b.target ? static_cast<char*>(b.target) + offsetBytes + row * stride : nullptr;
        // Indicators step separately: column-wise they form an array of SQLLEN, whatever the
        // element size of the data, and row-wise they sit in the same structure and share its
        // step.
        size_t indicatorStride = s.rowBindType == SQL_BIND_BY_COLUMN ? sizeof(SQLLEN) : s.rowBindType;
        SQLLEN* indicator =
            b.indicator
                ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b.indicator) + offsetBytes + row * indicatorStride)
                : nullptr;
        // A new zero for each column, so a bound value is converted from its beginning; SQLGetData
        // passes an offset kept in the statement instead.
        size_t offset = 0;
        SQLLEN bufferLength = b.bufferLength;
        // A maxLength of 0 sets no limit, and the limit only shrinks a buffer: with maxLength 10,
        // a length of 256 becomes 11 while a length of 8 stays. The cast to unsigned is sound
        // because SQLBindCol refuses negative lengths.
        if (s.maxLength && (cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR) &&
            static_cast<SQLULEN>(bufferLength) > s.maxLength + 1)
            bufferLength = static_cast<SQLLEN>(s.maxLength + 1);
        SQLRETURN one = valueToC(values[number - 1], column, cType, target, bufferLength, indicator, offset, s.diag);
        if (one == SQL_SUCCESS_WITH_INFO)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

// Moves the rowset over the rows held in memory and fills the bound buffers. rowsetStart is the
// 0-based first row of the current rowset, -1 before the first row, and the row count once past
// the end; each orientation works out a new start from it, and the range check below treats them
// all alike.
SQLRETURN fetch(Stmt& s, SQLSMALLINT orientation, SQLLEN offset) {
    if (!s.cursorOpen)
        throw OdbcError("24000", "Invalid cursor state: no result to fetch from.", SQLITE_MISUSE);
    if (orientation != SQL_FETCH_NEXT && s.cursorType == SQL_CURSOR_FORWARD_ONLY)
        throw OdbcError("HY106", "Fetch type out of range: the cursor is forward-only.", SQLITE_MISUSE);
    const auto rows = static_cast<SQLLEN>(s.result.rows.size());
    const auto arraySize = static_cast<SQLLEN>(s.rowArraySize ? s.rowArraySize : 1);
    SQLLEN start;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // Steps on by the number of rows the last fetch really covered, not by the present array
        // size. After 10 rows from row 0, a change of the array size to 5 still continues at row
        // 10. Past the end rowsetSize is 0, and the step of 1 stays past the end.
        start = s.rowsetStart < 0 ? 0 : s.rowsetStart + static_cast<SQLLEN>(s.rowsetSize ? s.rowsetSize : 1);
        break;
    case SQL_FETCH_PRIOR:
        start = s.rowsetStart < 0 ? -1 : s.rowsetStart - arraySize;
        // A step back that would overshoot the first row stops there: from row 2 with an array of
        // 5, start is -3 and becomes 0. From row 0 it stays negative and ends as no data.
        if (s.rowsetStart > 0 && start < 0)
            start = 0;
        break;
    case SQL_FETCH_FIRST:
        start = 0;
        break;
    case SQL_FETCH_LAST:
        // The last full rowset: 10 rows with an array of 4 start at row 6, while 3 rows with the
        // same array start at 0.
        start = rows - arraySize < 0 ? 0 : rows - arraySize;
        break;
    case SQL_FETCH_ABSOLUTE:
        // Positive offsets count from 1 and negative ones from the end: in 10 rows, 3 gives start
        // 2 and -1 gives start 9. Offset 0 means before the first row.
        start = offset > 0 ? offset - 1 : offset < 0 ? rows + offset : -1;
        // An offset reaching back before the first row is still served from row 0 if it lies
        // within one rowset. With 5 rows and offset -7, an array of 10 gives start 0, but an array
        // of 3 gives -1 and no data.
        if (offset < 0 && start < 0)
            start = -arraySize > offset ? -1 : 0;
        break;
    case SQL_FETCH_RELATIVE:
        // Counts from the first row of the current rowset. Before the first row the base is -1, so
        // offset 1 lands on row 0.
        start = (s.rowsetStart < 0 ? -1 : s.rowsetStart) + offset;
        break;
    default:
        throw OdbcError("HY106", "Fetch type out of range.", SQLITE_MISUSE);
    }
    // Forgets the column SQLGetData was reading. Otherwise reading the same column in the new row
    // would go on at the old row's offset.
    s.getDataColumn = 0;
    // Cleared before the range check, so a fetch that finds no data, or that throws below, reports
    // 0 rows.
    if (s.rowsFetched)
        *s.rowsFetched = 0;
    if (start < 0 || start >= rows || rows == 0) {
        // Remembers on which side the cursor left the rows, so that a later fetch in the other
        // direction comes back in from that end.
        s.rowsetStart = start < 0 ? -1 : rows;
        s.rowsetSize = 0;
        if (s.rowStatus)
            for (SQLLEN i = 0; i < arraySize; ++i)
                s.rowStatus[i] = SQL_ROW_NOROW;
        return SQL_NO_DATA;
    }
    // The last rowset may be short: 10 rows, start 8 and an array of 4 give 2. The status entries
    // left over are marked SQL_ROW_NOROW after the loop.
    SQLLEN count = std::min(arraySize, rows - start);
    // The position moves before any row is converted. If a single-row fetch then throws, the next
    // SQL_FETCH_NEXT goes on after the failing row instead of meeting it again.
    s.rowsetStart = start;
    s.rowsetSize = static_cast<SQLULEN>(count);
    SQLRETURN rc = SQL_SUCCESS;
    bool anyError = false;
    for (SQLLEN i = 0; i < count; ++i) {
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        try {
            if (fillBoundRow(s, s.result.rows[static_cast<size_t>(start + i)], static_cast<SQLULEN>(i)) !=
                SQL_SUCCESS) {
                status = SQL_ROW_SUCCESS_WITH_INFO;
                rc = SQL_SUCCESS_WITH_INFO;
            }
        } catch (OdbcError& e) {
            // With one row its error is the error of the whole call. With an array, the error is
            // recorded against its row, counted from 1 within the rowset, and the other rows are
            // still filled.
            if (arraySize == 1)
                throw;
            e.record.row = i + 1;
            s.diag.add(e.record);
            status = SQL_ROW_ERROR;
            anyError = true;
        }
        if (s.rowStatus)
            s.rowStatus[i] = status;
    }
    if (s.rowStatus)
        for (SQLLEN i = count; i < arraySize; ++i)
            s.rowStatus[i] = SQL_ROW_NOROW;
    // Counts the rows that failed as well; the status array tells which ones those are.
    if (s.rowsFetched)
        *s.rowsFetched = static_cast<SQLULEN>(count);
    return anyError ? SQL_SUCCESS_WITH_INFO : rc;
}

template <class T>
void putNumber(SQLLEN value, SQLPOINTER target) {
    if (target)
        *static_cast<T*>(target) = static_cast<T>(value);
}

// Text answers go to text and length, numeric ones to numeric alone, so the output that does not
// fit the field is left untouched.
SQLRETURN colAttribute(Stmt& s, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
                       SQLSMALLINT* length, SQLLEN* numeric) {
    requireDescribable(s);
    // Answered before the column is looked up, since the count belongs to the whole result and the
    // column number, even 0, does not matter here.
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        if (numeric)
            *numeric = static_cast<SQLLEN>(resultColumns(s).size());
        return SQL_SUCCESS;
    }
    const ColumnInfo& c = columnAt(s, number);
    auto textValue = [&](const std::string& v) { return copyText(v, text, bufferLength, length, &s.diag); };
    auto number_ = [&](SQLLEN v) {
        if (numeric)
            *numeric = v;
        return SQL_SUCCESS;
    };
    bool isText = c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR || c.sqlType == SQL_CHAR;
    // Whatever is neither one of the three character types nor SQL_LONGVARBINARY counts as a
    // number, which decides the signedness and the radix below.
    bool isNumber = !isText && c.sqlType != SQL_LONGVARBINARY;
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
        return textValue(c.name);
    case SQL_DESC_BASE_COLUMN_NAME:
        return textValue(c.baseName);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
        return textValue(c.tableName);
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
        return textValue("");
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
        return textValue(c.typeName);
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
        return textValue(isText ? "'" : "");
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
        return number_(c.sqlType);
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
        return number_(static_cast<SQLLEN>(c.size));
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
        return number_(octetLength(c));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
        return number_(c.digits);
    case SQL_DESC_DISPLAY_SIZE:
        return number_(displaySize(c));
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
        return number_(c.nullable);
    case SQL_DESC_UNSIGNED:
        // SQL_TRUE for columns that are not numbers too, not just for unsigned numbers.
        return number_(isNumber && !c.isUnsigned ? SQL_FALSE : SQL_TRUE);
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE: // Access compares text without regard to case
        return number_(SQL_FALSE);
    case SQL_DESC_SEARCHABLE:
        // SQL_PRED_CHAR tells the application that a long column can be used in a WHERE clause
        // only with LIKE.
        return number_(c.sqlType == SQL_LONGVARCHAR || c.sqlType == SQL_LONGVARBINARY ? SQL_PRED_CHAR
                                                                                      : SQL_PRED_SEARCHABLE);
    case SQL_DESC_UPDATABLE:
        return number_(SQL_ATTR_READWRITE_UNKNOWN);
    case SQL_DESC_NUM_PREC_RADIX:
        return number_(isNumber ? 10 : 0);
    case SQL_DESC_UNNAMED:
        return number_(c.name.empty() ? SQL_UNNAMED : SQL_NAMED);
    default:
        throw OdbcError("HY091", "Invalid descriptor field identifier " + std::to_string(field) + ".", SQLITE_MISUSE);
    }
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* count) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        requireDescribable(s);
        if (count)
            *count = static_cast<SQLSMALLINT>(resultColumns(s).size());
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT number, SQLCHAR* name,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                            SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        requireDescribable(s);
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        const ColumnInfo& c = columnAt(s, number);
        if (type)
            *type = c.sqlType;
        if (size)
            *size = c.size;
        if (digits)
            *digits = c.digits;
        if (nullable)
            *nullable = c.nullable;
        return copyText(c.name, name, bufferLength, nameLength, &s.diag);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text,
                                             SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* numeric) {
    return entry<Stmt>(hstmt, HandleKind::Stmt,
                       [&](Stmt& s) { return colAttribute(s, number, field, text, bufferLength, length, numeric); });
}

QDB_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER target,
                                        SQLLEN bufferLength, SQLLEN* indicator) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (number == 0)
            throw OdbcError("07009", "Invalid descriptor index: bookmarks are not supported.", SQLITE_RANGE);
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        // Both pointers null remove the binding. An indicator without a target remains a binding,
        // and fillBoundRow then passes a null target on.
        if (!target && !indicator) {
            s.columnBindings.erase(number);
            return SQL_SUCCESS;
        }
        if (!isKnownCType(cType))
            throw OdbcError("HY003", "Invalid application buffer type " + std::to_string(cType) + ".", SQLITE_MISUSE);
        // Only the addresses are kept, and each fetch writes through them, so the application's
        // buffers must live until they are unbound or bound anew. A second call for the same
        // column replaces the first.
        s.columnBindings[number] = ColumnBinding{cType, target, bufferLength, indicator};
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return fetch(s, SQL_FETCH_NEXT, 0); });
}

QDB_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT orientation, SQLLEN offset) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) { return fetch(s, orientation, offset); });
}

// ODBC 2's scrolling fetch (PHP's odbc_* reads with it): the rowset's size is
// SQL_ROWSET_SIZE, and its row count and row status go to the arguments
// instead of the statement's attributes.
QDB_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT orientation, SQLLEN offset,
                                              SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        // Holds the statement's own pointers while the arguments stand in for them, and puts them
        // back on every way out, also when fetch throws. Without this, later fetches would write
        // to the arguments of a call that has ended.
        struct Restore {
            Stmt& s;
            SQLULEN* fetched;
            SQLUSMALLINT* status;
            ~Restore() {
                s.rowsFetched = fetched;
                s.rowStatus = status;
            }
        } restore{s, std::exchange(s.rowsFetched, rowCount), std::exchange(s.rowStatus, rowStatus)};
        return fetch(s, static_cast<SQLSMALLINT>(orientation), offset);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER target,
                                        SQLLEN bufferLength, SQLLEN* indicator) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        // Covers both ends, before the first row and past the last, as well as an empty result.
        // The row read is the first of the rowset.
        if (!s.cursorOpen || s.rowsetStart < 0 || static_cast<size_t>(s.rowsetStart) >= s.result.rows.size())
            throw OdbcError("24000", "Invalid cursor state: no current row.", SQLITE_MISUSE);
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        const ColumnInfo& column = columnAt(s, number);
        // Repeated calls for one column continue where the last one stopped, so a long value can
        // be read in pieces; asking for another column starts that one from its beginning. Column
        // 0 was refused just above, so the 0 that fetch stores never matches.
        if (number != s.getDataColumn) {
            s.getDataColumn = number;
            s.getDataOffset = 0;
        }
        const Value& value = s.result.rows[static_cast<size_t>(s.rowsetStart)][number - 1];
        // getDataOffset is handed over itself, not as a local copy as in fillBoundRow, so that the
        // progress lasts until the next call.
        return valueToC(value, column, cType, target, bufferLength, indicator, s.getDataOffset, s.diag);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* count) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        if (count)
            *count = s.rowCount;
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    // One statement, one result.
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        closeCursor(s);
        return SQL_NO_DATA;
    });
}
