// SQLGetInfo and SQLGetFunctions: what the driver and the key database support.
#include "driver/Buffers.h"
#include "driver/EntryPoint.h"

#include <cstring>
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
    SQL_API_SQLEXTENDEDFETCH,  SQL_API_SQLDESCRIBEPARAM,
};

Info info(const Dbc& dbc, SQLUSMALLINT type) {
    switch (type) {
    case SQL_DRIVER_NAME:
        return std::string("libquibel-mdb.so");
    case SQL_DRIVER_VER:
        return std::string("01.00.0000");
    case SQL_DRIVER_ODBC_VER:
        return std::string("03.00");
    case SQL_ODBC_VER:
        return std::string("03.00");
    case SQL_DBMS_NAME:
        return std::string("ACCESS");
    case SQL_DBMS_VER:
        return std::string("01.00.0000");
    case SQL_DATA_SOURCE_NAME:
        return dbc.dataSource;
    case SQL_DATABASE_NAME:
    case SQL_SERVER_NAME:
        return dbc.path;
    case SQL_USER_NAME:
        return std::string("admin");
    case SQL_DATA_SOURCE_READ_ONLY:
        return std::string(dbc.db && sqlite3_db_readonly(dbc.db.get(), "main") == 1 ? "Y" : "N");
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
        return std::string("Y");
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return std::string("\"");
    case SQL_SEARCH_PATTERN_ESCAPE:
        return std::string("\\");
    case SQL_CATALOG_NAME_SEPARATOR:
        return std::string(".");
    case SQL_CATALOG_TERM:
        return std::string("DATABASE");
    case SQL_CATALOG_NAME:
        return std::string("N");
    case SQL_SCHEMA_TERM:
        return std::string("OWNER");
    case SQL_TABLE_TERM:
        return std::string("TABLE");
    case SQL_PROCEDURE_TERM:
        return std::string("QUERY");
    case SQL_PROCEDURES:
        return std::string("N");
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
        return std::string("N");
    case SQL_COLUMN_ALIAS:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
        return std::string("Y");
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_ROW_UPDATES:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_INTEGRITY:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
        return std::string("N");
    case SQL_OUTER_JOINS:
        return std::string("Y");
    case SQL_SPECIAL_CHARACTERS:
        return std::string("~@#$%^&*_-+=\\}{\"';:?/><,.![]|");
    case SQL_KEYWORDS:
        return std::string("BYTE,COUNTER,CURRENCY,LONG,LONGBINARY,LONGTEXT,MEMO,SHORT,SINGLE,TOP,YESNO");
    case SQL_COLLATION_SEQ:
        return std::string("");
    case SQL_XOPEN_CLI_YEAR:
        return std::string("1995");
    case SQL_DM_VER:
        return std::string("");
    case SQL_ACTIVE_CONNECTIONS:
    case SQL_ACTIVE_STATEMENTS:
        return SQLUSMALLINT(0); // no limit
    case SQL_MAX_IDENTIFIER_LEN:
        return SQLUSMALLINT(64);
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
        return SQLUSMALLINT(64);
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
        return SQLUSMALLINT(0);
    case SQL_MAX_CATALOG_NAME_LEN:
        return SQLUSMALLINT(260);
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_COLUMNS_IN_SELECT:
        return SQLUSMALLINT(255);
    case SQL_MAX_COLUMNS_IN_INDEX:
        return SQLUSMALLINT(10);
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
        return SQLUSMALLINT(10);
    case SQL_MAX_TABLES_IN_SELECT:
        return SQLUSMALLINT(16);
    case SQL_MAX_USER_NAME_LEN:
        return SQLUSMALLINT(20);
    case SQL_MAX_INDEX_SIZE:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_MAX_BINARY_LITERAL_LEN:
        return SQLUINTEGER(255);
    case SQL_MAX_ROW_SIZE:
        return SQLUINTEGER(4052);
    case SQL_MAX_STATEMENT_LEN:
        return SQLUINTEGER(65000);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        return SQLUSMALLINT(SQL_CB_PRESERVE);
    case SQL_TXN_CAPABLE:
        return SQLUSMALLINT(SQL_TC_ALL);
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_TXN_ISOLATION_OPTION:
        return SQLUINTEGER(SQL_TXN_READ_COMMITTED);
    case SQL_CONCAT_NULL_BEHAVIOR:
        return SQLUSMALLINT(SQL_CB_NULL);
    case SQL_CORRELATION_NAME:
        return SQLUSMALLINT(SQL_CN_ANY);
    case SQL_NON_NULLABLE_COLUMNS:
        return SQLUSMALLINT(SQL_NNC_NON_NULL);
    case SQL_NULL_COLLATION:
        return SQLUSMALLINT(SQL_NC_LOW);
    case SQL_FILE_USAGE:
        return SQLUSMALLINT(SQL_FILE_CATALOG);
    case SQL_GROUP_BY:
        return SQLUSMALLINT(SQL_GB_GROUP_BY_CONTAINS_SELECT);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
        return SQLUSMALLINT(SQL_IC_MIXED);
    case SQL_CATALOG_LOCATION:
        return SQLUSMALLINT(0);
    case SQL_ODBC_API_CONFORMANCE:
        return SQLUSMALLINT(SQL_OAC_LEVEL1);
    case SQL_ODBC_SQL_CONFORMANCE:
        return SQLUSMALLINT(SQL_OSC_MINIMUM);
    case SQL_ODBC_SAG_CLI_CONFORMANCE:
        return SQLUSMALLINT(SQL_OSCC_COMPLIANT);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
        return SQLUINTEGER(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE:
        return SQLUINTEGER(SQL_SC_SQL92_ENTRY);
    case SQL_GETDATA_EXTENSIONS:
        // No SQL_GD_BLOCK: there is no SQLSetPos to pick a row of a block.
        return SQLUINTEGER(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_SCROLL_OPTIONS:
        return SQLUINTEGER(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC);
    case SQL_SCROLL_CONCURRENCY:
        return SQLUINTEGER(SQL_SCCO_READ_ONLY);
    case SQL_STATIC_SENSITIVITY:
        return SQLUINTEGER(0);
    case SQL_FETCH_DIRECTION:
        return SQLUINTEGER(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                           SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        return SQLUINTEGER(SQL_CA1_NEXT);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        return SQLUINTEGER(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        return SQLUINTEGER(SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT);
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
        return SQLUINTEGER(0);
    case SQL_CURSOR_SENSITIVITY:
        return SQLUINTEGER(SQL_INSENSITIVE);
    case SQL_PARAM_ARRAY_ROW_COUNTS:
        return SQLUINTEGER(SQL_PARC_BATCH);
    case SQL_PARAM_ARRAY_SELECTS:
        return SQLUINTEGER(SQL_PAS_NO_SELECT);
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT:
    case SQL_POS_OPERATIONS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_LOCK_TYPES:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_ASYNC_MODE:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
    case SQL_SCHEMA_USAGE:
    case SQL_DATETIME_LITERALS:
    case SQL_TIMEDATE_FUNCTIONS:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_SYSTEM_FUNCTIONS:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_ALTER_DOMAIN:
    case SQL_CREATE_ASSERTION:
    case SQL_CREATE_CHARACTER_SET:
    case SQL_CREATE_COLLATION:
    case SQL_CREATE_DOMAIN:
    case SQL_CREATE_SCHEMA:
    case SQL_CREATE_TRANSLATION:
    case SQL_CREATE_VIEW:
    case SQL_DROP_ASSERTION:
    case SQL_DROP_CHARACTER_SET:
    case SQL_DROP_COLLATION:
    case SQL_DROP_DOMAIN:
    case SQL_DROP_SCHEMA:
    case SQL_DROP_TRANSLATION:
    case SQL_DROP_VIEW:
    case SQL_ALTER_TABLE:
    case SQL_INFO_SCHEMA_VIEWS:
    case SQL_SQL92_DATETIME_FUNCTIONS:
    case SQL_SQL92_FOREIGN_KEY_DELETE_RULE:
    case SQL_SQL92_FOREIGN_KEY_UPDATE_RULE:
    case SQL_SQL92_GRANT:
    case SQL_SQL92_REVOKE:
    case SQL_SQL92_VALUE_EXPRESSIONS:
    case SQL_SQL92_NUMERIC_VALUE_FUNCTIONS:
    case SQL_SQL92_ROW_VALUE_CONSTRUCTOR:
    case SQL_STANDARD_CLI_CONFORMANCE:
        return SQLUINTEGER(0);
    case SQL_CATALOG_USAGE:
        return SQLUINTEGER(0);
    case SQL_CREATE_TABLE:
        return SQLUINTEGER(SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_TABLE_CONSTRAINT |
                           SQL_CT_CONSTRAINT_NAME_DEFINITION);
    case SQL_DROP_TABLE:
        return SQLUINTEGER(SQL_DT_DROP_TABLE);
    case SQL_INDEX_KEYWORDS:
        return SQLUINTEGER(SQL_IK_ASC | SQL_IK_DESC);
    case SQL_INSERT_STATEMENT:
        return SQLUINTEGER(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED); // SQLite has no SELECT ... INTO
    case SQL_AGGREGATE_FUNCTIONS:
        return SQLUINTEGER(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN |
                           SQL_AF_SUM);
    case SQL_OJ_CAPABILITIES:
        return SQLUINTEGER(SQL_OJ_LEFT | SQL_OJ_NOT_ORDERED | SQL_OJ_ALL_COMPARISON_OPS);
    case SQL_UNION:
        return SQLUINTEGER(SQL_U_UNION | SQL_U_UNION_ALL);
    case SQL_SUBQUERIES:
        // No quantified comparisons (= ANY, > ALL): SQLite has none.
        return SQLUINTEGER(SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_CORRELATED_SUBQUERIES);
    case SQL_SQL92_PREDICATES:
        return SQLUINTEGER(SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN | SQL_SP_ISNOTNULL |
                           SQL_SP_ISNULL | SQL_SP_LIKE);
    case SQL_SQL92_RELATIONAL_JOIN_OPERATORS:
        return SQLUINTEGER(SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_CROSS_JOIN);
    case SQL_SQL92_STRING_FUNCTIONS:
        // SQLite reads neither TRIM(BOTH ... FROM ...) nor SUBSTRING(... FROM ... FOR ...).
        return SQLUINTEGER(SQL_SSF_LOWER | SQL_SSF_UPPER);
    case SQL_STRING_FUNCTIONS:
    case SQL_NUMERIC_FUNCTIONS:
        // ODBC's scalar functions come in the {fn ...} escape, which statements do not translate.
        return SQLUINTEGER(0);
    case SQL_DDL_INDEX:
        return SQLUINTEGER(SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX);
    case SQL_CONVERT_BIGINT:
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_BIT:
    case SQL_CONVERT_CHAR:
    case SQL_CONVERT_DATE:
    case SQL_CONVERT_DECIMAL:
    case SQL_CONVERT_DOUBLE:
    case SQL_CONVERT_FLOAT:
    case SQL_CONVERT_INTEGER:
    case SQL_CONVERT_LONGVARCHAR:
    case SQL_CONVERT_NUMERIC:
    case SQL_CONVERT_REAL:
    case SQL_CONVERT_SMALLINT:
    case SQL_CONVERT_TIME:
    case SQL_CONVERT_TIMESTAMP:
    case SQL_CONVERT_TINYINT:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_VARCHAR:
    case SQL_CONVERT_LONGVARBINARY:
    case SQL_CONVERT_WCHAR:
    case SQL_CONVERT_WLONGVARCHAR:
    case SQL_CONVERT_WVARCHAR:
        return SQLUINTEGER(0);
    default:
        throw OdbcError("HY096", "Information type " + std::to_string(type) + " is out of range.", SQLITE_MISUSE);
    }
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* length) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) -> SQLRETURN {
        if (bufferLength < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        Info answer = info(dbc, type);
        if (auto* text = std::get_if<std::string>(&answer))
            return copyText(*text, value, bufferLength, length, &dbc.diag);
        if (auto* small = std::get_if<SQLUSMALLINT>(&answer)) {
            if (value)
                std::memcpy(value, small, sizeof *small);
            if (length)
                *length = sizeof *small;
        } else {
            auto big = std::get<SQLUINTEGER>(answer);
            if (value)
                std::memcpy(value, &big, sizeof big);
            if (length)
                *length = sizeof big;
        }
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT id, SQLUSMALLINT* supported) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc&) {
        if (!supported)
            throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
            for (SQLUSMALLINT f : kFunctions)
                supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 0xF));
        } else if (id == SQL_API_ALL_FUNCTIONS) {
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
            for (SQLUSMALLINT f : kFunctions)
                if (f < 100)
                    supported[f] = SQL_TRUE;
        } else {
            *supported = SQL_FALSE;
            for (SQLUSMALLINT f : kFunctions)
                if (f == id)
                    *supported = SQL_TRUE;
        }
        return SQL_SUCCESS;
    });
}
