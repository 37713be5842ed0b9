// The wrappers through the real unixODBC and real drivers: Debian's SQLite ODBC
// driver, or (built with QDB_WRAPPERS_POSTGRES) psqlodbc, ANSI and Unicode,
// against the test run's PostgreSQL server.
#include "odbc/modQODBC.h"
#include "tests/support/TestSandbox.h"
#ifdef QDB_WRAPPERS_POSTGRES
#include "tests/support/PgServer.h"
#endif

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace modQODBC;
using qdb::test::TestSandbox;

namespace {

// Runs the ODBC wrappers against real drivers, once for each Backend value, which supplies the
// connect strings and the diagnostics that differ between drivers. The fixture allocates
// environment, connection and statement in that order, fills an emptied database and leaves
// freeing to a guard. Within a test the helpers share one statement handle, so a result has to be
// closed before the next statement runs on it. Connect strings are given as functions, so no
// database is created or emptied until a test calls them.
struct Backend {
    std::string name;
    std::string (*connectString)(bool unicode, bool fresh); // fresh: emptied first
    bool unicode;
    std::string (*badConnectString)();
    std::string badConnectText; // part of the diagnostic of that failed connect
    std::string missingTableState;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// Records the SQLSTATEs that the driver manager hands to ODBCFailed.
std::vector<std::string> statesSeen;
SQLRETURN recordingSQLError(SQLHENV e, SQLHDBC d, SQLHSTMT s, SQLCHAR* state, SQLINTEGER* native,
                            SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
    // Reading a record also consumes it, so the state is noted here while the real answer passes
    // on unchanged.
    const SQLRETURN rc = ::SQLError(e, d, s, state, native, message, max, length);
    // The closing SQL_NO_DATA_FOUND carries no record and must add no state.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
        statesSeen.emplace_back(reinterpret_cast<char*>(state), 5);
    return rc;
}

std::string trimmed(const std::string& text) {
    // Error texts arrive padded with blanks: "abc  " gives "abc", and a text of blanks only gives
    // an empty string.
    const auto end = text.find_last_not_of(" \r\n");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

class OdbcWrappers : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(ODBCAllocEnv(henv, text)) << text;
        ASSERT_TRUE(ODBCAllocConnect(henv, hdbc, text)) << text;
        ASSERT_TRUE(
            ODBCDriverConnect(hdbc, GetParam().connectString(GetParam().unicode, true), text))
            << text;
        ASSERT_TRUE(ODBCAllocStmt(hdbc, hstmt, text)) << text;
        // The rows are chosen for the tests: trailing blanks in row 1, nulls in row 2, a two-byte
        // letter and the smallest 16-bit number in row 3.
        for (const char* sql : {
                 "CREATE TABLE alfa (id INTEGER NOT NULL PRIMARY KEY, nome VARCHAR(4000), "
                 "curto SMALLINT)",
                 "CREATE TABLE beta (b INTEGER)",
                 "CREATE TABLE t (x INTEGER)",
                 "INSERT INTO alfa VALUES (1, 'abc   ', 7)",
                 "INSERT INTO alfa VALUES (2, NULL, NULL)",
                 "INSERT INTO alfa VALUES (3, 'três', -32768)",
             })
            exec(sql);
    }

    void exec(const std::string& sql) {
        bool moreData = false;
        ASSERT_TRUE(ODBCExecDirect(hstmt, sql, text, moreData)) << sql << ": " << text;
        ASSERT_TRUE(ODBCCloseStmt(hstmt, text)) << text;
    }

    // The first column of every row of a query or catalogue call already made.
    std::vector<std::string> firstColumn(int column = 1) {
        std::vector<std::string> values;
        // Both the end of the rows (0) and a failed fetch (-1) stop the loop; a null column adds
        // an empty string, since value is new for each row.
        while (ODBCFetch(hstmt, text) == 1) {
            std::string value;
            bool isNull = false;
            EXPECT_TRUE(ODBCGetText(hstmt, column, value, isNull, text)) << text;
            values.push_back(value);
        }
        EXPECT_TRUE(ODBCCloseStmt(hstmt, text)) << text;
        return values;
    }

    // Leaves the cursor open on the first row for the caller to read; a caller that goes on to
    // another statement closes it first.
    void selectRow(const std::string& sql) {
        bool moreData = false;
        ASSERT_TRUE(ODBCExecDirect(hstmt, sql, text, moreData)) << text;
        ASSERT_EQ(ODBCFetch(hstmt, text), 1) << text;
    }

    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    // Declared after the three handles, so it is destroyed before them and can still free and
    // clear them, also when SetUp stopped halfway.
    HandleGuard guard{henv, hdbc, hstmt};
    std::string text;
};

TEST_P(OdbcWrappers, FetchGivesOnePerRowThenZeroWithoutTouchingTheText) {
    bool moreData = true;
    ASSERT_TRUE(ODBCExecDirect(hstmt, "SELECT id FROM alfa ORDER BY id", text, moreData));
    EXPECT_FALSE(moreData);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(ODBCFetch(hstmt, text), 1) << text;
    text = "earlier failure";
    EXPECT_EQ(ODBCFetch(hstmt, text), 0);
    EXPECT_EQ(text, "earlier failure");
    EXPECT_EQ(RetornoODBC, SQL_NO_DATA_FOUND);
}

TEST_P(OdbcWrappers, FetchWithoutAResultFailsWithTheDriverManagersText) {
    // No result is open on hstmt, so the driver manager refuses the call itself and the text is
    // the same for each backend.
    EXPECT_EQ(ODBCFetch(hstmt, text), -1);
    EXPECT_EQ(trimmed(text), "[unixODBC][Driver Manager]Function sequence error");
}

TEST_P(OdbcWrappers, TablesPassesEmptyOrNulNamesAsNoRestriction) {
    const std::set<std::string> all{"alfa", "beta", "t"};
    struct Case {
        std::string tableName;
        std::set<std::string> expected;
    } cases[] = {
        {"", all},
        {std::string(1, '\0'), all},
        {"t", {"t"}}, // one character, length 1
        {"alfa", {"alfa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableName);
        ASSERT_TRUE(ODBCTables(hstmt, "", "", c.tableName, "TABLE", text)) << text;
        // Column 3 of a SQLTables result is the table name. The set makes the check independent of
        // the order and of repeated names.
        const auto names = firstColumn(3);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected);
    }
}

TEST_P(OdbcWrappers, PrimaryKeysNamesTheKeyColumn) {
    ASSERT_TRUE(ODBCPrimaryKeys(hstmt, "", "", "alfa", text)) << text;
    // Column 4 of a SQLPrimaryKeys result is the column name.
    EXPECT_EQ(firstColumn(4), std::vector<std::string>{"id"});
}

TEST_P(OdbcWrappers, GetTextGivesValuesAsTheDriverHasThem) {
    std::string longUtf8;
    // 1100 letters of two bytes make 2200 bytes, more than the 2047 that one read returns.
    for (int i = 0; i < 1100; ++i)
        longUtf8 += "é";
    exec("INSERT INTO alfa VALUES (4, '" + std::string(3000, 'x') + "', 0)");
    exec("INSERT INTO alfa VALUES (5, '" + longUtf8 + "', 0)");
    struct Case {
        int id;
        std::string value;
        bool cut;
    } cases[] = {
        {1, "abc   ", false}, // blanks stay
        {3, "três", false},
        {4, std::string(2047, 'x'), true},
        {5, longUtf8.substr(0, 2046), true}, // 2047 bytes would end inside an "é"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        selectRow("SELECT nome FROM alfa WHERE id = " + std::to_string(c.id));
        std::string value = "earlier";
        bool isNull = true;
        EXPECT_TRUE(ODBCGetText(hstmt, 1, value, isNull, text)) << text;
        EXPECT_FALSE(isNull);
        EXPECT_EQ(value, c.value);
        // A cut value still counts as success; only the warning left in text tells it from a whole
        // one.
        EXPECT_EQ(text.empty(), !c.cut) << "the truncation warning: " << text;
        ASSERT_TRUE(ODBCCloseStmt(hstmt, text));
    }
}

TEST_P(OdbcWrappers, NullColumnsLeaveTheCallersValue) {
    selectRow("SELECT nome, curto FROM alfa WHERE id = 2");
    std::string value = "kept";
    bool isNull = false;
    EXPECT_TRUE(ODBCGetText(hstmt, 1, value, isNull, text)) << text;
    EXPECT_TRUE(isNull);
    EXPECT_EQ(value, "kept");
    std::int16_t number = 42;
    // Reset, because the call above left it true and would hide a missing assignment.
    isNull = false;
    EXPECT_TRUE(ODBCGetShort(hstmt, 2, number, isNull, text)) << text;
    EXPECT_TRUE(isNull);
    EXPECT_EQ(number, 42);
}

TEST_P(OdbcWrappers, GetShortReadsTheValue) {
    selectRow("SELECT curto FROM alfa WHERE id = 3");
    std::int16_t number = 0;
    bool isNull = true;
    EXPECT_TRUE(ODBCGetShort(hstmt, 1, number, isNull, text)) << text;
    EXPECT_FALSE(isNull);
    EXPECT_EQ(number, -32768);
}

TEST_P(OdbcWrappers, ExecDirectPassesTheLengthInBytes) {
    // Counted in characters, the statement would lose its last bytes.
    exec("INSERT INTO alfa VALUES (6, 'Negócios ação', 1)");
    selectRow("SELECT nome FROM alfa WHERE id = 6");
    std::string value;
    bool isNull = false;
    EXPECT_TRUE(ODBCGetText(hstmt, 1, value, isNull, text)) << text;
    // The letters ó, ç and ã take two bytes each in UTF-8, so the INSERT has three bytes more than
    // characters; a character count would drop its closing " 1)".
    EXPECT_EQ(value, "Negócios ação");
}

TEST_P(OdbcWrappers, FailedFreesKeepTheHandle) {
    const SQLHENV envBefore = henv;
    EXPECT_FALSE(ODBCFreeEnv(henv, text)); // a connection is still allocated
    EXPECT_EQ(henv, envBefore);
    EXPECT_EQ(trimmed(text), "[unixODBC][Driver Manager]Function sequence error");

    const SQLHDBC dbcBefore = hdbc;
    EXPECT_FALSE(ODBCFreeConnect(hdbc, text)); // still connected
    EXPECT_EQ(hdbc, dbcBefore);
    EXPECT_FALSE(text.empty());

    // A statement waiting for a parameter's data may not be dropped.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLPrepare(hstmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    // The pointer 1 is only a token for a parameter whose data comes later and is never
    // dereferenced; atExecution, however, is read by SQLExecute and must live until then.
    ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0,
                               (SQLPOINTER)1, 0, &atExecution),
              SQL_SUCCESS);
    // Stops here waiting for data, which is the state in which the drop is refused.
    ASSERT_EQ(SQLExecute(hstmt), SQL_NEED_DATA);
    const SQLHSTMT stmtBefore = hstmt;
    EXPECT_FALSE(ODBCDropStmt(hstmt, text));
    EXPECT_EQ(hstmt, stmtBefore);
    EXPECT_EQ(trimmed(text), "[unixODBC][Driver Manager]Function sequence error");
    // Cancelling ends the wait for data, so the drop below can succeed.
    ASSERT_EQ(SQLCancel(hstmt), SQL_SUCCESS);

    // The freeing order that works clears every variable.
    EXPECT_TRUE(ODBCDropStmt(hstmt, text)) << text;
    EXPECT_EQ(hstmt, nullptr);
    // Disconnecting keeps the connection handle allocated; it has to come before the free, which
    // was refused above while connected.
    EXPECT_TRUE(ODBCDisconnect(hdbc, text)) << text;
    EXPECT_TRUE(ODBCFreeConnect(hdbc, text)) << text;
    EXPECT_EQ(hdbc, nullptr);
    EXPECT_TRUE(ODBCFreeEnv(henv, text)) << text;
    EXPECT_EQ(henv, nullptr);
}

TEST_P(OdbcWrappers, FailedConnectGivesTheDiagnosticText) {
    struct Case {
        std::string connectString;
        std::string text;
    } cases[] = {
        {"DSN=NO_SUCH_SOURCE",
         "[unixODBC][Driver Manager]Data source name not found and no default driver specified"},
        {GetParam().badConnectString(), GetParam().badConnectText},
    };
    // The first string fails in the driver manager, which finds no such source; the second gets as
    // far as the driver.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectString);
        SQLHDBC other = SQL_NULL_HDBC;
        ASSERT_TRUE(ODBCAllocConnect(henv, other, text)) << text;
        EXPECT_FALSE(ODBCDriverConnect(other, c.connectString, text));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        std::string scratch;
        EXPECT_TRUE(ODBCFreeConnect(other, scratch)) << scratch;
    }
}

// SQLAllocEnv gives an ODBC 2 environment: the driver manager hands the
// ODBC 2 form of the states it maps; a driver's own states pass unchanged.
TEST_P(OdbcWrappers, DiagnosticsCarryOdbc2States) {
    SetSQLErrorFunction(&recordingSQLError);
    statesSeen.clear();
    std::string value;
    bool isNull = false;
    bool moreData = false;

    SQLHDBC unconnected = SQL_NULL_HDBC;
    SQLHSTMT none = SQL_NULL_HSTMT;
    ASSERT_TRUE(ODBCAllocConnect(henv, unconnected, text));
    EXPECT_FALSE(ODBCAllocStmt(unconnected, none, text));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(ODBCFreeConnect(unconnected, text));
    EXPECT_EQ(ODBCFetch(hstmt, text), -1);
    EXPECT_FALSE(ODBCExecDirect(hstmt, "SELECT * FROM no_such_table", text, moreData));
    ODBCCloseStmt(hstmt, text);
    selectRow("SELECT id FROM alfa WHERE id = 1");
    // The row has one column, so asking for column 9 gives S1002, the last expected state.
    EXPECT_FALSE(ODBCGetText(hstmt, 9, value, isNull, text));
    SetSQLErrorFunction(nullptr);

    // The recorder keeps call order and the whole list is compared, so a missing, extra or
    // exchanged state fails; the calls that succeed add none.
    EXPECT_EQ(statesSeen,
              (std::vector<std::string>{"08003", "S1010", GetParam().missingTableState, "S1002"}));
}

TEST_P(OdbcWrappers, AnErrorCarriesTheStateBesideTheSameText) {
    bool moreData = false;
    ODBCError error;
    EXPECT_FALSE(ODBCExecDirect(hstmt, "SELECT * FROM no_such_table", error, moreData));
    EXPECT_EQ(error.sqlState, GetParam().missingTableState);
    EXPECT_FALSE(error.IsTimeout());
    ODBCCloseStmt(hstmt, text);
    EXPECT_FALSE(ODBCExecDirect(hstmt, "SELECT * FROM no_such_table", text, moreData));
    EXPECT_EQ(error.text, text);
}

TEST_P(OdbcWrappers, GuardFreesWhatIsLeft) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    {
        // Made while all three handles are still null, it has to refer to the variables themselves
        // to free what is allocated later.
        HandleGuard guard(env, dbc, stmt);
        ASSERT_TRUE(ODBCAllocEnv(env, text));
        ASSERT_TRUE(ODBCAllocConnect(env, dbc, text));
        // The false keeps the database as it is: the fixture's connection has it open at this
        // moment.
        ASSERT_TRUE(
            ODBCDriverConnect(dbc, GetParam().connectString(GetParam().unicode, false), text));
        ASSERT_TRUE(ODBCAllocStmt(dbc, stmt, text));
    }
    EXPECT_EQ(stmt, nullptr);
    EXPECT_EQ(dbc, nullptr);
    EXPECT_EQ(env, nullptr);
}

// The result becomes part of the test name, so backend names must be unique and hold no blanks or
// punctuation.
std::string backendName(const testing::TestParamInfo<Backend>& info) { return info.param.name; }

#ifdef QDB_WRAPPERS_POSTGRES
using qdb::test::PgServer;

std::string pgConnect(bool unicode, bool fresh) {
    // Created at the first call and reused by later ones in the same process, for both drivers.
    static const std::string database = PgServer::createDatabase("odbc_wrappers");
    // Dropping the schema with CASCADE removes the tables of the previous test in one step,
    // without a new database for each.
    if (fresh)
        PgServer::psql(database, "DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
    return PgServer::connectString(database, "", unicode);
}
std::string pgMissingDatabase() { return PgServer::connectString("no_such_database"); }

INSTANTIATE_TEST_SUITE_P(
    OdbcPostgres, OdbcWrappers,
    testing::Values(Backend{"Ansi", &pgConnect, false, &pgMissingDatabase,
                            "database \"no_such_database\" does not exist\n", "42P01"},
                    Backend{"Unicode", &pgConnect, true, &pgMissingDatabase,
                            "database \"no_such_database\" does not exist\n", "42P01"}),
    backendName);
#else
std::string sqliteConnect(bool, bool fresh) {
    const auto file = TestSandbox::instance().root() / "fixture.db";
    // Removing the file is enough to empty the database, as SQLite creates a missing one on
    // connecting.
    if (fresh)
        std::filesystem::remove(file);
    return std::string("Driver={") + TestSandbox::kSqliteDriver + "};Database=" + file.string();
}
// SQLite creates a missing file but not a missing folder, so this connect fails.
std::string sqliteMissingFolder() {
    return std::string("Driver={") + TestSandbox::kSqliteDriver + "};Database=/no/such/folder/x.db";
}

INSTANTIATE_TEST_SUITE_P(OdbcSqlite, OdbcWrappers,
                         testing::Values(Backend{"Sqlite", &sqliteConnect, false,
                                                 &sqliteMissingFolder, "[SQLite]connect failed",
                                                 "S1000"}),
                         backendName);
#endif

} // namespace
