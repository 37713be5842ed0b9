// SQLGetFunctions and SQLGetInfo tell only the truth: clients choose their
// path by them (PHP reads with SQLExtendedFetch when SQL_FETCH_DIRECTION
// claims scrolling), so every "supported" names a function the driver manager
// finds in the library, and every bit of a bitmask is shown to work here.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <map>
#include <set>

using namespace qdb::test;

namespace {

// Every function id of the ODBC 2 and 3 headers with the symbol a driver exports for it.
const std::map<SQLUSMALLINT, const char*> kFunctionSymbols = {
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect"},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv"},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt"},
    {SQL_API_SQLBINDCOL, "SQLBindCol"},
    {SQL_API_SQLCANCEL, "SQLCancel"},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute"}, // the same id as SQLColAttributes
    {SQL_API_SQLCONNECT, "SQLConnect"},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol"},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect"},
    {SQL_API_SQLERROR, "SQLError"},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect"},
    {SQL_API_SQLEXECUTE, "SQLExecute"},
    {SQL_API_SQLFETCH, "SQLFetch"},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect"},
    {SQL_API_SQLFREEENV, "SQLFreeEnv"},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt"},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName"},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols"},
    {SQL_API_SQLPREPARE, "SQLPrepare"},
    {SQL_API_SQLROWCOUNT, "SQLRowCount"},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName"},
    {SQL_API_SQLSETPARAM, "SQLSetParam"},
    {SQL_API_SQLTRANSACT, "SQLTransact"},
    {SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations"},
    {SQL_API_SQLCOLUMNS, "SQLColumns"},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption"},
    {SQL_API_SQLGETDATA, "SQLGetData"},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
    {SQL_API_SQLGETINFO, "SQLGetInfo"},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption"},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},
    {SQL_API_SQLPARAMDATA, "SQLParamData"},
    {SQL_API_SQLPUTDATA, "SQLPutData"},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption"},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption"},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"},
    {SQL_API_SQLSTATISTICS, "SQLStatistics"},
    {SQL_API_SQLTABLES, "SQLTables"},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect"},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges"},
    {SQL_API_SQLDATASOURCES, "SQLDataSources"},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam"},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch"},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys"},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults"},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql"},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams"},
    {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions"},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys"},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns"},
    {SQL_API_SQLPROCEDURES, "SQLProcedures"},
    {SQL_API_SQLSETPOS, "SQLSetPos"},
    {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions"},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges"},
    {SQL_API_SQLDRIVERS, "SQLDrivers"},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter"},
    {SQL_API_SQLALLOCHANDLESTD, "SQLAllocHandleStd"},
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle"},
    {SQL_API_SQLBINDPARAM, "SQLBindParam"},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor"},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc"},
    {SQL_API_SQLENDTRAN, "SQLEndTran"},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle"},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr"},
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescField"},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRec"},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField"},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec"},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr"},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr"},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr"},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescField"},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec"},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr"},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr"},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll"},
    {SQL_API_SQLCANCELHANDLE, "SQLCancelHandle"},
};

} // namespace

// The library as the driver manager loads it; its own SQLGetFunctions asked directly.
TEST(DriverFunctions, EverySupportedFunctionIsOneTheDriverManagerFinds) {
    // RTLD_LOCAL keeps the driver's SQL... symbols out of the global scope, where they would share
    // names with the ODBC functions the test program calls directly. RTLD_NOW resolves the
    // library's undefined functions at once, so a missing one fails here with the text of
    // dlerror() and not in the middle of a later call.
    void* lib = dlopen(TestSandbox::keyDriverPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // Gives null for a name that is not found. The checks at the end of the loop rest on that: a
    // null is a finding there, not an error of the lookup.
    auto fn = [&](const char* name) { return dlsym(lib, name); };
    // The types come from the prototypes in the ODBC headers, the addresses from the library.
    // Calling SQLGetFunctions by name would not ask the driver directly, so the test goes through
    // these pointers.
    auto alloc = reinterpret_cast<decltype(SQLAllocHandle)*>(fn("SQLAllocHandle"));
    auto freeHandle = reinterpret_cast<decltype(SQLFreeHandle)*>(fn("SQLFreeHandle"));
    auto getFunctions = reinterpret_cast<decltype(SQLGetFunctions)*>(fn("SQLGetFunctions"));
    // These handles belong to the loaded library itself. They may go only to functions taken from
    // it through fn, because a driver manager wraps handles in its own and would not know these.
    SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
    // The connection handle needs the environment as its parent, hence the order. No connection is
    // opened: the driver has to answer SQLGetFunctions on a handle that is merely allocated, which
    // a driver manager would refuse.
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    // A bitmap with 16 function ids to each word, zeroed first so that a word the driver leaves
    // alone reads as "not supported".
    SQLUSMALLINT odbc3[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_EQ(getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, odbc3), SQL_SUCCESS);
    // The ODBC 2 form is not a bitmap: it has one element for each id from 0 to 99, holding
    // SQL_TRUE or SQL_FALSE. The driver fills all 100, so the array must not be smaller.
    SQLUSMALLINT odbc2[100] = {};
    ASSERT_EQ(getFunctions(dbc, SQL_API_ALL_FUNCTIONS, odbc2), SQL_SUCCESS);
    // Walks every id the bitmap has room for, known to ODBC or not, so a stray bit is found too.
    // It starts at 1 because 0 is SQL_API_ALL_FUNCTIONS, which would make the driver write 100
    // elements into the single variable below.
    for (SQLUSMALLINT id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS)
            continue; // asks for the bitmap, not one function
        // Reset for each id, so an answer the driver forgets to write counts as unsupported and
        // does not repeat the one before.
        SQLUSMALLINT one = SQL_FALSE;
        // Ids that mean nothing must also give SQL_SUCCESS, with SQL_FALSE as the answer. An error
        // return stops the test here, before the value is compared.
        ASSERT_EQ(getFunctions(dbc, id, &one), SQL_SUCCESS) << "id " << id;
        // The macro takes word id / 16 and bit id % 16. SQL_API_SQLALLOCHANDLE, 1001, is word 62,
        // bit 9, since 62 * 16 = 992.
        bool inBitmap = SQL_FUNC_EXISTS(odbc3, id);
        EXPECT_EQ(inBitmap, one == SQL_TRUE) << "id " << id << ": the bitmap and the single answer differ";
        // The ODBC 2 array ends at id 99. Ids above it, such as those of the ODBC 3 handle
        // functions, have no element there and are compared with the bitmap alone.
        if (id < 100) {
            EXPECT_EQ(odbc2[id], one) << "id " << id << ": the ODBC 2 array and the single answer differ";
        }
        // From here the answer is held against the exports, in both directions. An id missing from
        // the table passes when the driver says unsupported and fails when it says supported.
        auto known = kFunctionSymbols.find(id);
        if (one == SQL_TRUE) {
            // Must be an ASSERT: the next line reads known->second, which does not exist when the
            // id was not found.
            ASSERT_NE(known, kFunctionSymbols.end()) << "id " << id << " is supported but no ODBC function";
            EXPECT_NE(fn(known->second), nullptr) << known->second << " is supported but not exported";
        } else if (known != kFunctionSymbols.end()) {
            // The converse matters as well, because a driver manager may look for the symbol and
            // not ask. Exporting a new function therefore means changing the driver's
            // SQLGetFunctions answer along with it.
            EXPECT_EQ(fn(known->second), nullptr) << known->second << " is exported but said unsupported";
        }
    }
    // The connection handle goes before its environment, since an environment that still has
    // connections cannot be freed. An ASSERT that fails above returns from the test and skips both
    // calls.
    freeHandle(SQL_HANDLE_DBC, dbc);
    freeHandle(SQL_HANDLE_ENV, env);
    // Left loaded: unloaded, a leak report could not name its frames.
}

namespace {

// Unlike the test above, this fixture works on a real connection and calls the ODBC functions by
// their linked names. Its connection is used for asking what is claimed; the proofs run on
// connections of their own.
class DriverInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test asks for
        // information on a connection that was not opened.
        ASSERT_TRUE(conn.connect(keyConnectString(newKeyDatabase("capacidades")))) << conn.error();
    }
    // For info types whose answer is a 32-bit value; one that returns text would not fit the
    // variable. A failed call is reported without ending the test, and the 0 set beforehand then
    // normally reads as a mask that claims nothing.
    SQLUINTEGER info(SQLUSMALLINT type) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetInfo(conn.handle(), type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
        return value;
    }

    // env has to stand before conn: members are built in the order they are declared and destroyed
    // in reverse, so the environment exists before the connection made from it and outlives it.
    OdbcEnv env;
    OdbcConn conn{env};
};

// A proof gives "" when the claim holds, else what went wrong.
using Proof = std::function<std::string(OdbcConn&)>;

// Builds a proof that one statement is accepted. The text is captured by value because the proof
// is stored in the static list of claims and called long after the argument is gone.
Proof runs(std::string sql) {
    return [sql](OdbcConn& conn) {
        OdbcStmt stmt(conn);
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a warning does not disprove the
        // claim. The result set is not fetched: the proof is that the statement executes, not
        // which rows it gives.
        return SQL_SUCCEEDED(stmt.exec(sql)) ? std::string() : sql + ": " + stmt.error();
    };
}

// A's values of the rowset that a scrolling fetch gives after first fetching
// `before` rows forward, on "SELECT A FROM K ORDER BY A" (rows 1, 2, 3).
std::string scrolled(OdbcConn& conn, SQLULEN cursor, bool extended, SQLSMALLINT orientation, SQLLEN offset, int before,
                     SQLSMALLINT expected) {
    OdbcStmt stmt(conn);
    SQLHSTMT h = stmt.handle();
    // The cursor type has to be set before the statement is executed, because it cannot change
    // while a cursor is open. The attribute is an integer passed in the pointer argument itself,
    // hence the cast.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0)))
        return "cursor type: " + stmt.error();
    if (stmt.exec("SELECT A FROM K ORDER BY A") != SQL_SUCCESS)
        return stmt.error();
    // Zero is not a value of A in K, so a fetch that reports success without filling the bound
    // variable does not match an expected row of 1, 2 or 3.
    SQLSMALLINT a = 0;
    // The binding holds for every later fetch, so the moves before and the tested fetch write to
    // the same variable, and the last one decides its value.
    SQLBindCol(h, 1, SQL_C_SSHORT, &a, 0, nullptr);
    SQLULEN count = 0;
    // One element is enough because the rowset size stays at its default of 1. A larger rowset
    // would need larger arrays here and for the bound column.
    SQLUSMALLINT status[1] = {};
    // The moves before go the same way: mixing SQLFetch and SQLExtendedFetch is a sequence error.
    for (int i = 0; i < before; ++i)
        extended ? SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &count, status) : SQLFetch(h);
    // The offset counts for SQL_FETCH_ABSOLUTE and SQL_FETCH_RELATIVE and is ignored for the other
    // directions used here. With before = 3 and SQL_FETCH_RELATIVE by -1 the cursor stands on row
    // 3 and goes to row 2.
    SQLRETURN rc = extended ? SQLExtendedFetch(h, static_cast<SQLUSMALLINT>(orientation), offset, &count, status)
                            : SQLFetchScroll(h, orientation, offset);
    // Stricter than SQL_SUCCEEDED: SQL_NO_DATA and a success with a warning both count as
    // failures, because the wanted row exists in each claim.
    if (rc != SQL_SUCCESS)
        return "fetch " + std::to_string(orientation) + ": " + stmt.error();
    // Row count and row status are arguments of SQLExtendedFetch. SQLFetchScroll reports them
    // through statement attributes that are not set here, so on that path the value of A alone is
    // compared.
    if (a != expected || (extended && (count != 1 || status[0] != SQL_ROW_SUCCESS)))
        return "fetch " + std::to_string(orientation) + " gave row " + std::to_string(a);
    return "";
}

// Delays scrolled() until a connection is there, with the arguments copied into the proof. In the
// claims they read as direction, offset, rows fetched before, expected A: SQL_FETCH_FIRST, 0, 2, 1
// means go to row 2, then back to row 1.
Proof scrolls(bool extended, SQLSMALLINT orientation, SQLLEN offset, int before, SQLSMALLINT expected,
              SQLULEN cursor = SQL_CURSOR_STATIC) {
    return [=](OdbcConn& conn) { return scrolled(conn, cursor, extended, orientation, offset, before, expected); };
}

// Sets the attribute and reads it back. A driver that replaces a value by another one answers
// SQL_SUCCESS_WITH_INFO, which fails the first comparison, and a value changed silently fails the
// last.
Proof attributeKept(SQLINTEGER attribute, SQLULEN value) {
    // The return type is spelled out because the returns differ, one a std::string and one a
    // literal, and a lambda cannot deduce a common type from them.
    return [=](OdbcConn& conn) -> std::string {
        OdbcStmt stmt(conn);
        SQLULEN read = 0;
        if (SQLSetStmtAttr(stmt.handle(), attribute, reinterpret_cast<SQLPOINTER>(value), 0) != SQL_SUCCESS ||
            SQLGetStmtAttr(stmt.handle(), attribute, &read, sizeof read, nullptr) != SQL_SUCCESS || read != value)
            return "statement attribute " + std::to_string(attribute) + " not kept: " + stmt.error();
        return "";
    };
}

// SQLGetData on column 2, then 1, then on a bound column.
std::string getDataAnyColumnAnyOrderBound(OdbcConn& conn) {
    OdbcStmt stmt(conn);
    SQLHSTMT h = stmt.handle();
    SQLSMALLINT bound = 0;
    // Column 1 is bound before the fetch, so the fetch itself delivers it and SQLGetData is then
    // asked for the same column again.
    SQLBindCol(h, 1, SQL_C_SSHORT, &bound, 0, nullptr);
    if (stmt.exec("SELECT A, B FROM K WHERE A = 2") != SQL_SUCCESS || SQLFetch(h) != SQL_SUCCESS)
        return stmt.error();
    char b[16] = {};
    SQLLEN length = 0;
    SQLSMALLINT a = 0;
    // Column 2 before column 1 shows that any order works. Column 1 is both bound and not behind
    // the last bound column, which covers SQL_GD_BOUND and SQL_GD_ANY_COLUMN; that is why three
    // claims share this proof.
    if (SQLGetData(h, 2, SQL_C_CHAR, b, sizeof b, &length) != SQL_SUCCESS ||
        SQLGetData(h, 1, SQL_C_SSHORT, &a, 0, nullptr) != SQL_SUCCESS)
        return stmt.error();
    // The row is A = 2, B = 'dois'. B is CHAR(10), and the exact comparison also demands that the
    // text comes without trailing blanks. The bound variable is checked too: the later SQLGetData
    // calls must leave it at 2.
    return a == 2 && bound == 2 && std::string(b) == "dois" ? "" : "SQLGetData read other values";
}

std::string maxRowsCutsASelect(OdbcConn& conn) {
    OdbcStmt stmt(conn);
    // The limit is set before execution and is below the three rows of K, so a driver that ignores
    // it gives 3 and is found out.
    SQLSetStmtAttr(stmt.handle(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0);
    stmt.exec("SELECT A FROM K");
    size_t rows = stmt.fetchAll().size();
    return rows == 2 ? "" : "SQL_ATTR_MAX_ROWS 2 gave " + std::to_string(rows) + " rows";
}

std::string readCommitted(OdbcConn& conn) {
    // Changes the whole connection, not one statement. That has no effect on other proofs, since
    // each one gets a connection of its own.
    return SQLSetConnectAttr(conn.handle(), SQL_ATTR_TXN_ISOLATION,
                             reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0) == SQL_SUCCESS
               ? ""
               : conn.error();
}

// Ties one bit of one info type to a proof. The test looks for an equal bit, so the field must
// hold a single bit and not a combination. Several claims may name the same bit, and then each
// proof must hold: SQL_CA1_ABSOLUTE has three, for FIRST, LAST and ABSOLUTE.
struct Claim {
    SQLUSMALLINT info;
    SQLUINTEGER bit;
    Proof proof;
};

// Expands to the initializer of one Claim. The preprocessor splits arguments at commas that are
// not inside parentheses, and braces do not protect them, so a lambda given as a proof must keep
// its commas within parentheses.
#define CLAIM(info, bit, proof)                                                                                        \
    { info, bit, proof }

const std::vector<Claim>& claims() {
    static const std::vector<Claim> all = {
        CLAIM(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN, getDataAnyColumnAnyOrderBound),
        CLAIM(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_ORDER, getDataAnyColumnAnyOrderBound),
        CLAIM(SQL_GETDATA_EXTENSIONS, SQL_GD_BOUND, getDataAnyColumnAnyOrderBound),
        CLAIM(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY, attributeKept(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY)),
        CLAIM(SQL_SCROLL_OPTIONS, SQL_SO_STATIC, attributeKept(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC)),
        CLAIM(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY, attributeKept(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY)),
        // ODBC 2's directions are SQLExtendedFetch's.
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT, scrolls(true, SQL_FETCH_NEXT, 0, 1, 2)),
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_FIRST, scrolls(true, SQL_FETCH_FIRST, 0, 2, 1)),
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_LAST, scrolls(true, SQL_FETCH_LAST, 0, 0, 3)),
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_PRIOR, scrolls(true, SQL_FETCH_PRIOR, 0, 3, 2)),
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_ABSOLUTE, scrolls(true, SQL_FETCH_ABSOLUTE, 3, 0, 3)),
        CLAIM(SQL_FETCH_DIRECTION, SQL_FD_FETCH_RELATIVE, scrolls(true, SQL_FETCH_RELATIVE, -1, 3, 2)),
        CLAIM(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT,
              scrolls(false, SQL_FETCH_NEXT, 0, 1, 2, SQL_CURSOR_FORWARD_ONLY)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT, scrolls(false, SQL_FETCH_NEXT, 0, 1, 2)),
        // SQL_CA1_ABSOLUTE stands for FIRST, LAST and ABSOLUTE; SQL_CA1_RELATIVE for PRIOR and RELATIVE.
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_ABSOLUTE, scrolls(false, SQL_FETCH_FIRST, 0, 2, 1)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_ABSOLUTE, scrolls(false, SQL_FETCH_LAST, 0, 0, 3)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_ABSOLUTE, scrolls(false, SQL_FETCH_ABSOLUTE, 2, 0, 2)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_RELATIVE, scrolls(false, SQL_FETCH_PRIOR, 0, 3, 2)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_RELATIVE, scrolls(false, SQL_FETCH_RELATIVE, 1, 1, 2)),
        CLAIM(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY,
              attributeKept(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY)),
        CLAIM(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_MAX_ROWS_SELECT, maxRowsCutsASelect),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY,
              attributeKept(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY)),
        CLAIM(SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_MAX_ROWS_SELECT, maxRowsCutsASelect),
        CLAIM(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED, readCommitted),
        CLAIM(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE, runs("CREATE TABLE T1 (A SHORT)")),
        CLAIM(SQL_CREATE_TABLE, SQL_CT_COLUMN_CONSTRAINT, runs("CREATE TABLE T2 (A SHORT NOT NULL)")),
        CLAIM(SQL_CREATE_TABLE, SQL_CT_TABLE_CONSTRAINT, runs("CREATE TABLE T3 (A SHORT, PRIMARY KEY (A))")),
        CLAIM(SQL_CREATE_TABLE, SQL_CT_CONSTRAINT_NAME_DEFINITION,
              runs("CREATE TABLE T4 (A SHORT, CONSTRAINT PK4 PRIMARY KEY (A))")),
        CLAIM(SQL_DROP_TABLE, SQL_DT_DROP_TABLE, runs("DROP TABLE K")),
        CLAIM(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX, runs("CREATE INDEX I ON K (A)")),
        CLAIM(SQL_DDL_INDEX, SQL_DI_DROP_INDEX,
              [](OdbcConn& conn) {
                  // An index has to exist before it can be dropped, so this proof takes two
                  // statements. When the first fails, its own message is returned and the drop is
                  // not tried, so the report names the statement that went wrong.
                  std::string failed = runs("CREATE INDEX I ON K (A)")(conn);
                  return failed.empty() ? runs("DROP INDEX I ON K")(conn) : failed;
              }),
        CLAIM(SQL_INDEX_KEYWORDS, SQL_IK_ASC, runs("CREATE INDEX I ON K (A ASC)")),
        CLAIM(SQL_INDEX_KEYWORDS, SQL_IK_DESC, runs("CREATE INDEX I ON K (A DESC)")),
        CLAIM(SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS, runs("INSERT INTO K (A, B) VALUES (4, 'quatro')")),
        CLAIM(SQL_INSERT_STATEMENT, SQL_IS_INSERT_SEARCHED, runs("INSERT INTO K (A, B) SELECT A + 10, B FROM K")),
        CLAIM(SQL_INSERT_STATEMENT, SQL_IS_SELECT_INTO, runs("SELECT A, B INTO K2 FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL, runs("SELECT COUNT(ALL A) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_AVG, runs("SELECT AVG(A) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_COUNT, runs("SELECT COUNT(*) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_DISTINCT, runs("SELECT COUNT(DISTINCT A) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_MAX, runs("SELECT MAX(A) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_MIN, runs("SELECT MIN(A) FROM K")),
        CLAIM(SQL_AGGREGATE_FUNCTIONS, SQL_AF_SUM, runs("SELECT SUM(A) FROM K")),
        CLAIM(SQL_OJ_CAPABILITIES, SQL_OJ_LEFT, runs("SELECT x.A FROM K x LEFT OUTER JOIN K y ON x.A = y.A")),
        CLAIM(SQL_OJ_CAPABILITIES, SQL_OJ_NOT_ORDERED, runs("SELECT x.A FROM K x LEFT OUTER JOIN K y ON y.A = x.A")),
        CLAIM(SQL_OJ_CAPABILITIES, SQL_OJ_ALL_COMPARISON_OPS,
              runs("SELECT x.A FROM K x LEFT OUTER JOIN K y ON x.A < y.A")),
        CLAIM(SQL_UNION, SQL_U_UNION, runs("SELECT A FROM K UNION SELECT A FROM K")),
        CLAIM(SQL_UNION, SQL_U_UNION_ALL, runs("SELECT A FROM K UNION ALL SELECT A FROM K")),
        CLAIM(SQL_SUBQUERIES, SQL_SQ_COMPARISON, runs("SELECT A FROM K WHERE A = (SELECT MAX(A) FROM K)")),
        CLAIM(SQL_SUBQUERIES, SQL_SQ_EXISTS, runs("SELECT A FROM K WHERE EXISTS (SELECT A FROM K)")),
        CLAIM(SQL_SUBQUERIES, SQL_SQ_IN, runs("SELECT A FROM K WHERE A IN (SELECT A FROM K)")),
        CLAIM(SQL_SUBQUERIES, SQL_SQ_QUANTIFIED, runs("SELECT A FROM K WHERE A = ANY (SELECT A FROM K)")),
        CLAIM(SQL_SUBQUERIES, SQL_SQ_CORRELATED_SUBQUERIES,
              runs("SELECT A FROM K x WHERE EXISTS (SELECT A FROM K y WHERE y.A = x.A)")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_BETWEEN, runs("SELECT A FROM K WHERE A BETWEEN 1 AND 2")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_COMPARISON, runs("SELECT A FROM K WHERE A <> 1")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_EXISTS, runs("SELECT A FROM K WHERE EXISTS (SELECT A FROM K)")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_IN, runs("SELECT A FROM K WHERE A IN (1, 2)")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_ISNOTNULL, runs("SELECT A FROM K WHERE B IS NOT NULL")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_ISNULL, runs("SELECT A FROM K WHERE B IS NULL")),
        CLAIM(SQL_SQL92_PREDICATES, SQL_SP_LIKE, runs("SELECT A FROM K WHERE B LIKE 'd%'")),
        CLAIM(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_INNER_JOIN,
              runs("SELECT x.A FROM K x INNER JOIN K y ON x.A = y.A")),
        CLAIM(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_LEFT_OUTER_JOIN,
              runs("SELECT x.A FROM K x LEFT OUTER JOIN K y ON x.A = y.A")),
        CLAIM(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_CROSS_JOIN, runs("SELECT x.A FROM K x CROSS JOIN K y")),
        CLAIM(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_LOWER, runs("SELECT LOWER(B) FROM K")),
        CLAIM(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_UPPER, runs("SELECT UPPER(B) FROM K")),
        CLAIM(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_BOTH, runs("SELECT TRIM(BOTH ' ' FROM B) FROM K")),
        CLAIM(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_SUBSTRING, runs("SELECT SUBSTRING(B FROM 1 FOR 2) FROM K")),
        // ODBC's scalar functions are called through the escape sequence.
        CLAIM(SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE, runs("SELECT {fn UCASE(B)} FROM K")),
        CLAIM(SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ABS, runs("SELECT {fn ABS(A)} FROM K")),
    };
    return all;
}

// Every SQLGetInfo type whose answer is a bitmask.
const SQLUSMALLINT kBitmasks[] = {
    SQL_AGGREGATE_FUNCTIONS,
    SQL_ALTER_DOMAIN,
    SQL_ALTER_TABLE,
    SQL_BATCH_ROW_COUNT,
    SQL_BATCH_SUPPORT,
    SQL_BOOKMARK_PERSISTENCE,
    SQL_CATALOG_USAGE,
    SQL_CONVERT_BIGINT,
    SQL_CONVERT_BINARY,
    SQL_CONVERT_BIT,
    SQL_CONVERT_CHAR,
    SQL_CONVERT_DATE,
    SQL_CONVERT_DECIMAL,
    SQL_CONVERT_DOUBLE,
    SQL_CONVERT_FLOAT,
    SQL_CONVERT_FUNCTIONS,
    SQL_CONVERT_INTEGER,
    SQL_CONVERT_LONGVARBINARY,
    SQL_CONVERT_LONGVARCHAR,
    SQL_CONVERT_NUMERIC,
    SQL_CONVERT_REAL,
    SQL_CONVERT_SMALLINT,
    SQL_CONVERT_TIME,
    SQL_CONVERT_TIMESTAMP,
    SQL_CONVERT_TINYINT,
    SQL_CONVERT_VARBINARY,
    SQL_CONVERT_VARCHAR,
    SQL_CONVERT_WCHAR,
    SQL_CONVERT_WLONGVARCHAR,
    SQL_CONVERT_WVARCHAR,
    SQL_CREATE_ASSERTION,
    SQL_CREATE_CHARACTER_SET,
    SQL_CREATE_COLLATION,
    SQL_CREATE_DOMAIN,
    SQL_CREATE_SCHEMA,
    SQL_CREATE_TABLE,
    SQL_CREATE_TRANSLATION,
    SQL_CREATE_VIEW,
    SQL_DATETIME_LITERALS,
    SQL_DDL_INDEX,
    SQL_DROP_ASSERTION,
    SQL_DROP_CHARACTER_SET,
    SQL_DROP_COLLATION,
    SQL_DROP_DOMAIN,
    SQL_DROP_SCHEMA,
    SQL_DROP_TABLE,
    SQL_DROP_TRANSLATION,
    SQL_DROP_VIEW,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES1,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES2,
    SQL_FETCH_DIRECTION,
    SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
    SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
    SQL_GETDATA_EXTENSIONS,
    SQL_INDEX_KEYWORDS,
    SQL_INFO_SCHEMA_VIEWS,
    SQL_INSERT_STATEMENT,
    SQL_KEYSET_CURSOR_ATTRIBUTES1,
    SQL_KEYSET_CURSOR_ATTRIBUTES2,
    SQL_LOCK_TYPES,
    SQL_NUMERIC_FUNCTIONS,
    SQL_OJ_CAPABILITIES,
    SQL_POS_OPERATIONS,
    SQL_POSITIONED_STATEMENTS,
    SQL_SCHEMA_USAGE,
    SQL_SCROLL_CONCURRENCY,
    SQL_SCROLL_OPTIONS,
    SQL_SQL92_DATETIME_FUNCTIONS,
    SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
    SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
    SQL_SQL92_GRANT,
    SQL_SQL92_NUMERIC_VALUE_FUNCTIONS,
    SQL_SQL92_PREDICATES,
    SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
    SQL_SQL92_REVOKE,
    SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
    SQL_SQL92_STRING_FUNCTIONS,
    SQL_SQL92_VALUE_EXPRESSIONS,
    SQL_STANDARD_CLI_CONFORMANCE,
    SQL_STATIC_CURSOR_ATTRIBUTES1,
    SQL_STATIC_CURSOR_ATTRIBUTES2,
    SQL_STATIC_SENSITIVITY,
    SQL_STRING_FUNCTIONS,
    SQL_SUBQUERIES,
    SQL_SYSTEM_FUNCTIONS,
    SQL_TIMEDATE_ADD_INTERVALS,
    SQL_TIMEDATE_DIFF_INTERVALS,
    SQL_TIMEDATE_FUNCTIONS,
    SQL_TXN_ISOLATION_OPTION,
    SQL_UNION,
};

} // namespace

// Each claimed bit has a proof among the claims, and the proof holds on a fresh
// key database; a bit without a proof is a claim nobody has shown.
TEST_F(DriverInfo, EveryBitOfEveryBitmaskIsWhatTheDriverDoes) {
    // Numbers the databases across all types and bits, so their names stay distinct: prova1,
    // prova2 and so on.
    int proofs = 0;
    // Coverage depends on this list: a bitmask type that is not in kBitmasks is never asked for,
    // whatever claims exist for it.
    for (SQLUSMALLINT type : kBitmasks) {
        SQLUINTEGER answer = info(type);
        // Visits the 32 bits one at a time. Shifting the highest bit out of the unsigned value
        // gives 0, which ends the loop.
        for (SQLUINTEGER bit = 1; bit != 0; bit <<= 1) {
            // Bits the driver does not claim need no proof, and claims listed for them are not
            // run. An answer of 5 leads to the bits 1 and 4 and leaves 2 out.
            if (!(answer & bit))
                continue;
            // Tells whether the list has an entry for this bit, not whether its proof succeeded.
            // The search goes on after a match, so that every claim with the same bit is run.
            bool proved = false;
            for (const Claim& claim : claims())
                if (claim.info == type && claim.bit == bit) {
                    // Set before the proof runs, so a proof that fails is reported as failed and
                    // not, in addition, as missing.
                    proved = true;
                    // Each proof on a key database of its own: K with A = 1, 2, 3.
                    OdbcConn fresh(env);
                    // Without a database there is nothing to prove, so a failure here ends the
                    // whole test and not just this claim. The connection shares the fixture's
                    // environment and closes at the end of each matching claim.
                    ASSERT_TRUE(fresh.connect(keyConnectString(newKeyDatabase("prova" + std::to_string(++proofs)))))
                        << fresh.error();
                    // The proofs depend on exactly these rows: the scrolling ones expect A to be
                    // 1, 2, 3 in order, the SQLGetData one looks for 'dois' beside 2, and the
                    // SQL_ATTR_MAX_ROWS one needs more than two rows. Changing the data means
                    // changing them.
                    for (const char* sql : {"CREATE TABLE K (A SHORT, B CHAR(10))", "INSERT INTO K VALUES (1, 'um')",
                                            "INSERT INTO K VALUES (2, 'dois')", "INSERT INTO K VALUES (3, 'tres')"})
                        ASSERT_EQ(OdbcStmt(fresh).exec(sql), SQL_SUCCESS) << sql;
                    // The proof's text is the failure message, since it is compared with "".
                    // EXPECT lets the remaining claims run, so one pass shows every bit that does
                    // not hold.
                    EXPECT_EQ(claim.proof(fresh), "") << "SQLGetInfo " << type << " bit " << bit;
                }
            // Reached when the driver starts to claim a new bit: it needs an entry in claims()
            // with a proof before this test passes again.
            EXPECT_TRUE(proved) << "SQLGetInfo " << type << " claims bit " << bit << " with no proof";
        }
    }
}
