// Arrays of parameters (SQL_ATTR_PARAMSET_SIZE) through unixODBC: bound by
// column and by row, with lengths and NULLs; sets to ignore; a set that fails
// mid-array, told by the status array, the sets processed and the record's
// row, with the array undone as the one statement the driver says it is
// (SQL_PARC_NO_BATCH), in autocommit and within a transaction; and pyodbc's
// fast_executemany, which binds by row after a bind offset.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qdb::test;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// SQLSetStmtAttr takes integer attributes in its pointer argument, so the value itself travels as
// the pointer and nothing is dereferenced.
SQLPOINTER number(SQLULEN n) { return reinterpret_cast<SQLPOINTER>(n); }

// Each test gets its own database, connection and table, with the INSERT already prepared on h.
// Tests then set the array, bind, execute on h and read back through stored().
class ParameterArrays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
        statement = std::make_unique<OdbcStmt>(conn);
        ASSERT_EQ(stmt().exec("CREATE TABLE ITENS ( TABELA CHAR(40) NOT NULL , CAMPO CHAR(50) , ORDEM SHORT NOT NULL)"),
                  SQL_SUCCESS)
            << stmt().error();
        // h is the handle inside stmt(), so stmt().error() and stmt().state() tell of calls made
        // directly on h, and stmt().exec() replaces what h has prepared.
        h = stmt().handle();
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO ITENS VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS)
            << stmt().error();
    }
    // Sets the array's size, status array and count of sets processed.
    void arrays(SQLULEN size) {
        // Filled before its address is handed over, since assign may move the storage. 99 is no
        // ODBC parameter status, so an entry the driver leaves unwritten shows up in the
        // comparison.
        status.assign(size, 99);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, number(size), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
        // Like the status array, this is a deferred pointer: the count is written at each
        // SQLExecute, so the variable has to outlive the executions.
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    }
    Rows stored() {
        // A second statement keeps h's prepared INSERT, bindings and array size untouched. Being
        // on the same connection, it also sees rows not yet committed.
        OdbcStmt reader(conn);
        return reader.query("SELECT TABELA, CAMPO, ORDEM FROM ITENS ORDER BY ORDEM");
    }
    SQLLEN rowCount() {
        // Starts at -2 because -1 is what ODBC gives for an unknown count, so the two can be told
        // apart.
        SQLLEN count = -2;
        EXPECT_EQ(SQLRowCount(h, &count), SQL_SUCCESS);
        return count;
    }
    SQLLEN diagnosticRow() {
        SQLLEN row = 0;
        // Record 1 of the last call on h; sets are numbered from 1. Read it before anything else
        // runs on h, which would replace the diagnostics.
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
        return row;
    }
    OdbcStmt& stmt() { return *statement; }

    std::filesystem::path file = newKeyDatabase("arrays");
    OdbcEnv env;
    OdbcConn conn{env};
    // Created in SetUp once the connection is open. Members are destroyed in reverse order, so the
    // statement goes before conn, and conn before env.
    std::unique_ptr<OdbcStmt> statement;
    SQLHSTMT h = SQL_NULL_HSTMT;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = 99;
};

// Three sets: a text cut by its length, one ended by its NUL (SQL_NTS), a NULL.
const Rows kThreeSets = {{"clientes", "cod", "1"}, {"Negócios", "Código", "2"}, {"pedidos", "<NULL>", "3"}};

TEST_F(ParameterArrays, BoundByColumnAndByRowWithLengthsAndNulls) {
    arrays(3);
    // By column: an array per parameter, its elements as wide as the buffer length.
    char tabela[3][41] = {"clientes", "Negócios", "pedidos"};
    // The 7 is the exact length of "pedidos", so a counted length and SQL_NTS both have to give
    // the whole text.
    SQLLEN tabelaLength[3] = {SQL_NTS, SQL_NTS, 7};
    char campo[3][51] = {"codigo", "Código", "ignorado"};
    // One entry per set: 3 cuts "codigo" to "cod", SQL_NTS reads up to the NUL, and SQL_NULL_DATA
    // stores NULL whatever the buffer holds.
    SQLLEN campoLength[3] = {3, SQL_NTS, SQL_NULL_DATA};
    SQLSMALLINT ordem[3] = {1, 2, 3};
    // The buffer length is also the stride: set i, from 0, is read at tabela + i * 41 and its
    // length at tabelaLength[i].
    ASSERT_EQ(
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela[0], tabelaLength),
        SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0, campo, sizeof campo[0], campoLength),
        SQL_SUCCESS);
    // A short has a fixed size, so the buffer length of 0 is ignored and the elements are two
    // bytes apart. Without a length array no value is NULL.
    ASSERT_EQ(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, ordem, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(status, (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}));
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(stored(), kThreeSets);

    // By row: one structure a set, found after the bind offset.
    ASSERT_EQ(stmt().exec("DELETE FROM ITENS"), SQL_SUCCESS);
    // The DELETE ran on this same statement, so the INSERT has to be prepared again.
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO ITENS VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    // Texts, number and lengths are interleaved, so a value is found only by stepping a whole
    // structure, padding included, from set to set.
    struct Set {
        SQLLEN campoLength;
        char tabela[41];
        SQLSMALLINT ordem;
        char campo[51];
        SQLLEN tabelaLength;
    };
    Set sets[4] = {{}, // skipped by the offset
                   {3, "clientes", 1, "codigo", SQL_NTS},
                   {SQL_NTS, "Negócios", 2, "Código", SQL_NTS},
                   {SQL_NULL_DATA, "pedidos", 3, "ignorado", 7}};
    // The driver reads the offset through its pointer at execution and adds it to the bound data
    // and length addresses. Set i is thus at sets[0] + sizeof(Set) + i * sizeof(Set): the first is
    // sets[1], the last sets[3].
    SQLLEN offset = sizeof(Set);
    // Any value other than SQL_PARAM_BIND_BY_COLUMN is the row size in bytes, which replaces the
    // buffer length as the stride.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, number(sizeof(Set)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, sets[0].tabela,
                               sizeof sets[0].tabela, &sets[0].tabelaLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0, sets[0].campo,
                               sizeof sets[0].campo, &sets[0].campoLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &sets[0].ordem, 0, nullptr),
              SQL_SUCCESS);
    // Otherwise the 3 left by the first execution would satisfy the check below.
    processed = 99;
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(stored(), kThreeSets);
}

TEST_F(ParameterArrays, SetsToIgnoreAreLeftUnused) {
    arrays(4);
    char tabela[4][8] = {"um", "dois", "tres", "quatro"};
    SQLSMALLINT ordem[4] = {1, 2, 3, 4};
    SQLUSMALLINT operation[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE};
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, operation, 0), SQL_SUCCESS);
    // The same texts feed TABELA and CAMPO, hence the doubled values expected below. A null length
    // pointer means NUL-terminated and not NULL.
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela[0], nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0, tabela, sizeof tabela[0], nullptr);
    SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, ordem, 0, nullptr);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
    EXPECT_EQ(status,
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED}));
    // Ignored sets count as processed, though not as rows: 4 sets gone through, 2 inserted.
    EXPECT_EQ(processed, 4u);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(stored(), (Rows{{"um", "um", "1"}, {"tres", "tres", "3"}}));
}

// Set 3 of 4 is too long for TABELA: the statement fails with that set's
// error and row, the sets before are undone, and once mended it runs whole.
TEST_F(ParameterArrays, ASetThatFailsMidArrayUndoesTheArray) {
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
        // Runs before the commit mode changes: in the second pass autocommit is still on, so the
        // transaction starts with the 'antes' row.
        stmt().exec("DELETE FROM ITENS"); // SQL_NO_DATA the first time
        ASSERT_EQ(SQLSetConnectAttr(conn.handle(), SQL_ATTR_AUTOCOMMIT,
                                    number(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        // Within a transaction, what came before the array stays.
        ASSERT_EQ(stmt().exec("INSERT INTO ITENS VALUES ('antes', 'a', 0)"), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO ITENS VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
        arrays(4);
        char tabela[4][64] = {"um", "dois", "", "quatro"};
        // 41 characters are one more than TABELA holds but fit CAMPO's 50, so only the first
        // parameter can fail. The zeros left in the 64-byte element end the text.
        std::memset(tabela[2], 'x', 41);
        SQLSMALLINT ordem[4] = {1, 2, 3, 4};
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela[0], nullptr);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0, tabela, sizeof tabela[0], nullptr);
        SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, ordem, 0, nullptr);
        ASSERT_EQ(SQLExecute(h), SQL_ERROR);
        EXPECT_EQ(stmt().state(), "22001");
        EXPECT_EQ(diagnosticRow(), 3);
        // The count includes the failing set: two before it and the third itself.
        EXPECT_EQ(processed, 3u);
        // Sets 1 and 2 were undone with the array, so they are reported unused, just like set 4
        // after the error.
        EXPECT_EQ(status,
                  (std::vector<SQLUSMALLINT>{SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
        EXPECT_EQ(stored(), (Rows{{"antes", "a", "0"}}));

        // The bindings hold addresses, so changing the buffer is enough: the same prepared
        // statement runs again without a new bind.
        std::strcpy(tabela[2], "tres");
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
        EXPECT_EQ(processed, 4u);
        EXPECT_EQ(rowCount(), 4);
        if (!autocommit) {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.handle(), SQL_COMMIT), SQL_SUCCESS);
        }
        EXPECT_EQ(stored(), (Rows{{"antes", "a", "0"},
                                  {"um", "um", "1"},
                                  {"dois", "dois", "2"},
                                  {"tres", "tres", "3"},
                                  {"quatro", "quatro", "4"}}));
        // The next pass runs its DELETE and single INSERT on this statement, so the array size
        // goes back to 1. The bindings are dropped because tabela and ordem end with this pass.
        SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, number(1), 0);
        SQLFreeStmt(h, SQL_RESET_PARAMS);
    }
}

// ODBC 2's call for the same, which the driver manager turns into the attributes.
TEST_F(ParameterArrays, SQLParamOptionsSetsTheArray) {
    SQLULEN reached = 0;
    // Sets the array size and the processed pointer in one call. There is no status array here,
    // and binding stays by column.
    ASSERT_EQ(SQLParamOptions(h, 2, &reached), SQL_SUCCESS) << stmt().error();
    char tabela[2][8] = {"um", "dois"};
    SQLSMALLINT ordem[2] = {1, 2};
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela[0], nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0, tabela, sizeof tabela[0], nullptr);
    SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, ordem, 0, nullptr);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
    EXPECT_EQ(reached, 2u);
    EXPECT_EQ(stored(), (Rows{{"um", "um", "1"}, {"dois", "dois", "2"}}));
}

TEST_F(ParameterArrays, PyodbcFastExecutemanyWritesAndFailsWhole) {
    const char* script = R"PY(
import sys, pyodbc
connection = pyodbc.connect(sys.argv[1], autocommit=True)
cursor = connection.cursor()
cursor.fast_executemany = True
insert = "INSERT INTO ITENS VALUES (?, ?, ?)"
cursor.executemany(insert, [("t%d" % i, None if i % 7 == 0 else "Código %d" % i, i % 3) for i in range(1000)])
print(list(cursor.execute("SELECT COUNT(*), COUNT(CAMPO), MAX(CAMPO) FROM ITENS").fetchone()))
try:
    cursor.executemany(insert, [("um", "a", 1), ("x" * 41, "b", 2), ("tres", "c", 3)])
except pyodbc.Error as e:
    print(e.args[0])
print(cursor.execute("SELECT COUNT(*) FROM ITENS").fetchone()[0])
)PY";
    const std::filesystem::path scriptFile = TestSandbox::instance().root() / "fast_executemany.py";
    writeFile(scriptFile, script);
    int status = -1;
    // /usr/bin/python3 is the interpreter that has Debian's pyodbc.
    const std::string output =
        run("/usr/bin/python3 " + shellQuote(scriptFile.string()) + " " + shellQuote(keyConnectString(file)) + " 2>&1",
            &status);
    EXPECT_EQ(status, 0) << output;
    // Of i = 0 to 999, the 143 multiples of 7 (0 to 994) have a NULL CAMPO, and COUNT(CAMPO) skips
    // them: 1000 - 143 = 857. The 41-character text then fails with 22001, and the count stays at
    // 1000 because the set before it is undone too.
    EXPECT_EQ(output, "[1000, 857, 'Código 999']\n22001\n1000\n");
}

// What SQLGetInfo says of arrays is what they do: one row count for the
// array (above), and no SELECT with one.
TEST_F(ParameterArrays, InfoSaysOneRowCountAndNoSelect) {
    SQLUINTEGER rowCounts = 0, selects = 0;
    ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_PARAM_ARRAY_ROW_COUNTS, &rowCounts, sizeof rowCounts, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_PARAM_ARRAY_SELECTS, &selects, sizeof selects, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rowCounts, static_cast<SQLUINTEGER>(SQL_PARC_NO_BATCH));
    EXPECT_EQ(selects, static_cast<SQLUINTEGER>(SQL_PAS_NO_SELECT));

    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"SELECT ORDEM FROM ITENS WHERE ORDEM = ?", SQL_NTS), SQL_SUCCESS);
    arrays(2);
    SQLSMALLINT ordem[2] = {1, 2};
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, ordem, 0, nullptr);
    // Preparing the SELECT succeeds; the refusal comes at execution, with two sets in force, as
    // HYC00, optional feature not implemented.
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(stmt().state(), "HYC00");
}

} // namespace
