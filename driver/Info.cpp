// SQLGetInfo and SQLGetFunctions: what the driver and the key database support.
#include "driver/Buffers.h"
#include "driver/EntryPoint.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <variant>

using namespace qdb::driver;

namespace {

using Info = std::variant<std::string, SQLUSMALLINT, SQLUINTEGER>;

// The entry points the library has (kept in step with exports.map).
const SQLUSMALLINT kFunctions[] = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLBINDCOL,        SQL_API_SQLBINDPARAMETER,  SQL_API_SQLCANCEL,
    SQL_API_SQLCLOSECURSOR,    SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLCOLUMNS,        SQL_API_SQLCONNECT,
    SQL_API_SQLDESCRIBECOL,    SQL_API_SQLDISCONNECT,     SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLENDTRAN,
    SQL_API_SQLEXECDIRECT,     SQL_API_SQLEXECUTE,        SQL_API_SQLFETCH,          SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLFREEHANDLE,     SQL_API_SQLFREESTMT,       SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETDATA,
    SQL_API_SQLGETDIAGFIELD,   SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETENVATTR,     SQL_API_SQLGETFUNCTIONS,
    SQL_API_SQLGETINFO,        SQL_API_SQLGETSTMTATTR,    SQL_API_SQLGETTYPEINFO,    SQL_API_SQLMORERESULTS,
    SQL_API_SQLNATIVESQL,      SQL_API_SQLNUMPARAMS,      SQL_API_SQLNUMRESULTCOLS,  SQL_API_SQLPARAMDATA,
    SQL_API_SQLPREPARE,        SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLPUTDATA,        SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETENVATTR,     SQL_API_SQLSETSTMTATTR,    SQL_API_SQLSTATISTICS,
    SQL_API_SQLTABLES,         SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLFOREIGNKEYS,    SQL_API_SQLPROCEDURES,
    SQL_API_SQLEXTENDEDFETCH,  SQL_API_SQLDESCRIBEPARAM,  SQL_API_SQLCANCELHANDLE,
};

// One row of an answer table. T fixes how SQLGetInfo hands the value over: const char* as text,
// SQLUSMALLINT as 2 bytes, SQLUINTEGER as 4 bytes. A row must therefore stand in the table whose
// width ODBC gives for its type, or the application reads too few bytes or has too many written
// into its variable.
template <class T>
struct Answer {
    SQLUSMALLINT type;
    T value;
};

// Yes-or-no answers are the texts "Y" and "N", as ODBC defines them, not numbers. These rows are
// the same for every connection; texts that depend on the open file come from connectionInfo.
const Answer<const char*> kTexts[] = {
    {SQL_DRIVER_NAME, "libquibel-mdb.so"},
    {SQL_DRIVER_VER, "01.00.0000"},
    {SQL_DRIVER_ODBC_VER, "03.00"},
    {SQL_ODBC_VER, "03.00"},
    {SQL_DBMS_NAME, "ACCESS"},
    {SQL_DBMS_VER, "01.00.0000"},
    {SQL_USER_NAME, "admin"},
    {SQL_ACCESSIBLE_TABLES, "Y"},
    {SQL_ACCESSIBLE_PROCEDURES, "Y"},
    {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
    {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
    {SQL_CATALOG_NAME_SEPARATOR, "."},
    {SQL_CATALOG_TERM, "DATABASE"},
    {SQL_CATALOG_NAME, "N"},
    {SQL_SCHEMA_TERM, "OWNER"},
    {SQL_TABLE_TERM, "TABLE"},
    {SQL_PROCEDURE_TERM, "QUERY"},
    {SQL_PROCEDURES, "N"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
    {SQL_COLUMN_ALIAS, "Y"},
    {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
    {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
    {SQL_MULT_RESULT_SETS, "N"},
    {SQL_MULTIPLE_ACTIVE_TXN, "N"},
    {SQL_NEED_LONG_DATA_LEN, "N"},
    {SQL_ROW_UPDATES, "N"},
    {SQL_DESCRIBE_PARAMETER, "N"},
    {SQL_INTEGRITY, "N"},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"},
    {SQL_OUTER_JOINS, "Y"},
    {SQL_SPECIAL_CHARACTERS, "~@#$%^&*_-+=\\}{\"';:?/><,.![]|"},
    {SQL_KEYWORDS, "BYTE,COUNTER,CURRENCY,LONG,LONGBINARY,LONGTEXT,MEMO,SHORT,SINGLE,TOP,YESNO"},
    {SQL_COLLATION_SEQ, ""},
    {SQL_XOPEN_CLI_YEAR, "1995"},
    {SQL_DM_VER, ""},
};

// The 16-bit answers. A 0 here is a real answer, which is why answerFor reports a missing type
// with a null pointer and not with a zero.
const Answer<SQLUSMALLINT> kSmallNumbers[] = {
    {SQL_ACTIVE_CONNECTIONS, 0}, // no limit
    {SQL_ACTIVE_STATEMENTS, 0},  // no limit
    {SQL_MAX_IDENTIFIER_LEN, 64},
    {SQL_MAX_COLUMN_NAME_LEN, 64},
    {SQL_MAX_TABLE_NAME_LEN, 64},
    {SQL_MAX_CURSOR_NAME_LEN, 64},
    {SQL_MAX_SCHEMA_NAME_LEN, 0},
    {SQL_MAX_PROCEDURE_NAME_LEN, 0},
    {SQL_MAX_CATALOG_NAME_LEN, 260},
    {SQL_MAX_COLUMNS_IN_TABLE, 255},
    {SQL_MAX_COLUMNS_IN_SELECT, 255},
    {SQL_MAX_COLUMNS_IN_INDEX, 10},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, 10},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, 10},
    {SQL_MAX_TABLES_IN_SELECT, 16},
    {SQL_MAX_USER_NAME_LEN, 20},
    {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_PRESERVE},
    {SQL_TXN_CAPABLE, SQL_TC_ALL},
    {SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NULL},
    {SQL_CORRELATION_NAME, SQL_CN_ANY},
    {SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL},
    {SQL_NULL_COLLATION, SQL_NC_LOW},
    {SQL_FILE_USAGE, SQL_FILE_CATALOG},
    {SQL_GROUP_BY, SQL_GB_GROUP_BY_CONTAINS_SELECT},
    {SQL_IDENTIFIER_CASE, SQL_IC_MIXED},
    {SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_MIXED},
    {SQL_CATALOG_LOCATION, 0},
    {SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1},
    {SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_MINIMUM},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_COMPLIANT},
};

// The 32-bit answers, either plain numbers or sets of flags joined with |. SQL_SCROLL_OPTIONS, for
// example, is 1 for forward-only plus 16 for static, so 17, and an application tests the single
// bits. A flag added here promises applications a feature, so it must match what the statements
// can do.
const Answer<SQLUINTEGER> kNumbers[] = {
    {SQL_MAX_INDEX_SIZE, 255},
    {SQL_MAX_CHAR_LITERAL_LEN, 255},
    {SQL_MAX_BINARY_LITERAL_LEN, 255},
    {SQL_MAX_ROW_SIZE, 4052},
    {SQL_MAX_STATEMENT_LEN, 65000},
    {SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED},
    {SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED},
    {SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE},
    {SQL_SQL_CONFORMANCE, SQL_SC_SQL92_ENTRY},
    // No SQL_GD_BLOCK: there is no SQLSetPos to pick a row of a block.
    {SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND},
    {SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC},
    {SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY},
    {SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                              SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT},
    {SQL_CURSOR_SENSITIVITY, SQL_INSENSITIVE},
    // An array of parameters runs as one statement: one row count, all or nothing.
    {SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH},
    {SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT},
    {SQL_CREATE_TABLE,
     SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_TABLE_CONSTRAINT | SQL_CT_CONSTRAINT_NAME_DEFINITION},
    {SQL_DROP_TABLE, SQL_DT_DROP_TABLE},
    {SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC},
    {SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED}, // SQLite has no SELECT ... INTO
    {SQL_AGGREGATE_FUNCTIONS,
     SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM},
    {SQL_OJ_CAPABILITIES, SQL_OJ_LEFT | SQL_OJ_NOT_ORDERED | SQL_OJ_ALL_COMPARISON_OPS},
    {SQL_UNION, SQL_U_UNION | SQL_U_UNION_ALL},
    // No quantified comparisons (= ANY, > ALL): SQLite has none.
    {SQL_SUBQUERIES, SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_CORRELATED_SUBQUERIES},
    {SQL_SQL92_PREDICATES,
     SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_CROSS_JOIN},
    // SQLite reads neither TRIM(BOTH ... FROM ...) nor SUBSTRING(... FROM ... FOR ...).
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_LOWER | SQL_SSF_UPPER},
    {SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX},
};

// Features the driver has none of: each answers a 32-bit 0.
const SQLUSMALLINT kNone[] = {
    SQL_STATIC_SENSITIVITY,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES1,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES2,
    SQL_KEYSET_CURSOR_ATTRIBUTES1,
    SQL_KEYSET_CURSOR_ATTRIBUTES2,
    SQL_BATCH_SUPPORT,
    SQL_BATCH_ROW_COUNT,
    SQL_POS_OPERATIONS,
    SQL_POSITIONED_STATEMENTS,
    SQL_LOCK_TYPES,
    SQL_BOOKMARK_PERSISTENCE,
    SQL_ASYNC_MODE,
    SQL_MAX_ASYNC_CONCURRENT_STATEMENTS,
    SQL_SCHEMA_USAGE,
    SQL_CATALOG_USAGE,
    SQL_DATETIME_LITERALS,
    SQL_TIMEDATE_FUNCTIONS,
    SQL_TIMEDATE_ADD_INTERVALS,
    SQL_TIMEDATE_DIFF_INTERVALS,
    SQL_SYSTEM_FUNCTIONS,
    SQL_CONVERT_FUNCTIONS,
    SQL_ALTER_DOMAIN,
    SQL_CREATE_ASSERTION,
    SQL_CREATE_CHARACTER_SET,
    SQL_CREATE_COLLATION,
    SQL_CREATE_DOMAIN,
    SQL_CREATE_SCHEMA,
    SQL_CREATE_TRANSLATION,
    SQL_CREATE_VIEW,
    SQL_DROP_ASSERTION,
    SQL_DROP_CHARACTER_SET,
    SQL_DROP_COLLATION,
    SQL_DROP_DOMAIN,
    SQL_DROP_SCHEMA,
    SQL_DROP_TRANSLATION,
    SQL_DROP_VIEW,
    SQL_ALTER_TABLE,
    SQL_INFO_SCHEMA_VIEWS,
    SQL_SQL92_DATETIME_FUNCTIONS,
    SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
    SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
    SQL_SQL92_GRANT,
    SQL_SQL92_REVOKE,
    SQL_SQL92_VALUE_EXPRESSIONS,
    SQL_SQL92_NUMERIC_VALUE_FUNCTIONS,
    SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
    SQL_STANDARD_CLI_CONFORMANCE,
    // ODBC's scalar functions come in the {fn ...} escape, which statements do not translate.
    SQL_STRING_FUNCTIONS,
    SQL_NUMERIC_FUNCTIONS,
    // Nor is there a CONVERT function.
    SQL_CONVERT_BIGINT,
    SQL_CONVERT_BINARY,
    SQL_CONVERT_BIT,
    SQL_CONVERT_CHAR,
    SQL_CONVERT_DATE,
    SQL_CONVERT_DECIMAL,
    SQL_CONVERT_DOUBLE,
    SQL_CONVERT_FLOAT,
    SQL_CONVERT_INTEGER,
    SQL_CONVERT_LONGVARCHAR,
    SQL_CONVERT_NUMERIC,
    SQL_CONVERT_REAL,
    SQL_CONVERT_SMALLINT,
    SQL_CONVERT_TIME,
    SQL_CONVERT_TIMESTAMP,
    SQL_CONVERT_TINYINT,
    SQL_CONVERT_VARBINARY,
    SQL_CONVERT_VARCHAR,
    SQL_CONVERT_LONGVARBINARY,
    SQL_CONVERT_WCHAR,
    SQL_CONVERT_WLONGVARCHAR,
    SQL_CONVERT_WVARCHAR,
};

// Searches one table from the front, so the first row wins if a type stands there twice. The array
// is taken by reference to let the compiler deduce its length N. The result points into the static
// table and stays valid, and nullptr means that this table does not know the type.
template <class T, size_t N>
const T* answerFor(const Answer<T> (&answers)[N], SQLUSMALLINT type) {
    for (const auto& a : answers)
        if (a.type == type)
            return &a.value;
    return nullptr;
}

// The answers that depend on the connection.
std::optional<Info> connectionInfo(const Dbc& dbc, SQLUSMALLINT type) {
    // nullopt means that the type does not depend on the connection and the tables should be
    // asked. An empty dataSource or path is still an answer: it goes out as an empty text and does
    // not fall through to the HY096 error.
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
        return dbc.dataSource;
    case SQL_DATABASE_NAME:
    case SQL_SERVER_NAME:
        return dbc.path;
    case SQL_DATA_SOURCE_READ_ONLY:
        // sqlite3_db_readonly gives 1 for a read-only database, 0 for a writable one and -1 for an
        // unknown name, hence the comparison with 1. Without an open database the test on dbc.db
        // stops first and the answer is "N".
        return std::string(dbc.db && sqlite3_db_readonly(dbc.db.get(), "main") == 1 ? "Y" : "N");
    default:
        return std::nullopt;
    }
}

// Asks each source in turn and stops at the first that knows the type. The alternative held by the
// returned variant carries the width on to SQLGetInfo, so the value must keep its table's type on
// the way.
Info info(const Dbc& dbc, SQLUSMALLINT type) {
    if (auto answer = connectionInfo(dbc, type))
        return *answer;
    // answerFor returns a pointer to the table's const char*, so one dereference gives the text,
    // which is copied into the variant's string.
    if (auto* text = answerFor(kTexts, type))
        return std::string(*text);
    if (auto* small = answerFor(kSmallNumbers, type))
        return *small;
    if (auto* number = answerFor(kNumbers, type))
        return *number;
    // The cast selects the 32-bit alternative. A 16-bit zero would fill only half of the
    // application's variable and leave old bytes in the other half.
    if (std::find(std::begin(kNone), std::end(kNone), type) != std::end(kNone))
        return SQLUINTEGER(0);
    // An unknown type is an error and not a 0, because a 0 would read as a true statement about
    // the driver. A new type needs a row in one of the tables, an entry in kNone or a case in
    // connectionInfo.
    throw OdbcError("HY096", "Information type " + std::to_string(type) + " is out of range.", SQLITE_MISUSE);
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* length) {
    // There is no check for an open connection, so the call also answers before connecting; the
    // file-dependent answers then come from the fields as they stand.
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) -> SQLRETURN {
        // Checked ahead of the lookup, so a negative length fails for numeric types too, although
        // those never use bufferLength.
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        Info answer = info(dbc, type);
        // Only texts depend on the buffer's size. copyText also gets the connection's diagnostics,
        // and its return code becomes the result of the call.
        if (auto* text = std::get_if<std::string>(&answer))
            return copyText(*text, value, bufferLength, length, &dbc.diag);
        if (auto* small = std::get_if<SQLUSMALLINT>(&answer)) {
            // value and length are each optional, so an application may ask for the size alone.
            // memcpy is used because the untyped buffer need not be aligned for the number.
            if (value)
                std::memcpy(value, small, sizeof *small);
            if (length)
                *length = sizeof *small;
        } else {
            // This get cannot throw: the variant has three alternatives and the other two were
            // ruled out above. The length reported is 4, against 2 in the branch before.
            auto big = std::get<SQLUINTEGER>(answer);
            if (value)
                std::memcpy(value, &big, sizeof big);
            if (length)
                *length = sizeof big;
        }
        return SQL_SUCCESS;
    });
}

// The id chooses the shape of the answer: a bitmap of all functions, an array of 100 flags, or one
// flag for a single function. The application's memory must be large enough for the shape it asked
// for, since no length is passed to check against.
QDB_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT id, SQLUSMALLINT* supported) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc&) {
        if (!supported)
            throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
            // The whole bitmap is cleared first because the loop only sets bits; whatever the
            // application left in it would otherwise show as supported functions.
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
            // Each 16-bit word holds 16 ids: the id divided by 16 picks the word and the remainder
            // picks the bit. SQLAllocHandle has id 1001, so it sets bit 9 of word 62 (62 * 16 +
            // 9). SQLBindCol, id 4, sets bit 4 of word 0.
            for (SQLUSMALLINT f : kFunctions)
                supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 0xF));
        } else if (id == SQL_API_ALL_FUNCTIONS) {
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
            // This older form has one element per id and ends at 99. Ids from 100 up, such as 1001
            // for SQLAllocHandle, are left out, as they would be written past the end of the
            // array.
            for (SQLUSMALLINT f : kFunctions)
                if (f < 100)
                    supported[f] = SQL_TRUE;
        } else {
            *supported = SQL_FALSE;
            // An id that is not in kFunctions is no error: the flag stays SQL_FALSE and the call
            // succeeds.
            for (SQLUSMALLINT f : kFunctions)
                if (f == id)
                    *supported = SQL_TRUE;
        }
        return SQL_SUCCESS;
    });
}
