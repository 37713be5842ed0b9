// No input crashes the driver: its entry points called directly, as a driver
// manager calls them, with handles that are null, freed, of another kind or
// not handles at all, and with hostile statements and arguments.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace qdb::test;

namespace {

// The driver library loaded on its own, so that calls reach it unchecked by unixODBC.
class Driver {
public:
    // RTLD_NOW resolves the library's symbols while it loads, so an unresolved one fails here and
    // not in the middle of a test. RTLD_LOCAL keeps its SQL names out of the scope in which the
    // test program looks up its own. A failed load leaves a null handle and throws nothing.
    Driver() : lib_(dlopen(TestSandbox::keyDriverPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Driver() {
        if (lib_)
            dlclose(lib_);
    }
    // F is a function type such as decltype(SQLFetch), which takes the signature from the ODBC
    // headers and calls nothing. Nothing compares that type with the name, so both must be spelled
    // alike in a call. A name the library lacks gives null.
    template <class F>
    F* fn(const char* name) const {
        return reinterpret_cast<F*>(dlsym(lib_, name));
    }
    // To be checked before fn is used: on glibc a null handle makes dlsym search the program's
    // global scope, where the driver manager's functions of the same names could answer in place
    // of the driver's.
    bool loaded() const { return lib_ != nullptr; }

private:
    // Owned by this object. The pointers fn hands out are good for as long as it stays open.
    void* lib_;
};

// Gives a test a connected driver with one statement. The environment never gets
// SQL_ATTR_ODBC_VERSION, which a driver manager would insist on; the tests still expect the ODBC 3
// states, such as HY009, from it.
class DriverEntryPoints : public ::testing::Test {
protected:
    // Allocates from parent to child, environment, connection, statement, because each handle is
    // made from the one before it. A failed step ends the setup, and the test body is then
    // skipped.
    void SetUp() override {
        ASSERT_TRUE(driver.loaded()) << dlerror();
        alloc = driver.fn<decltype(SQLAllocHandle)>("SQLAllocHandle");
        freeHandle = driver.fn<decltype(SQLFreeHandle)>("SQLFreeHandle");
        ASSERT_EQ(alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // The string holds DBQ alone. DRIVER= and DSN= serve the driver manager in choosing a
        // library, and here the library is already chosen.
        std::string cs = "DBQ=" + newKeyDatabase("direto").string();
        auto connect = driver.fn<decltype(SQLDriverConnect)>("SQLDriverConnect");
        ASSERT_EQ(connect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // Undoes SetUp in reverse. The connection has to be disconnected before its handle can be
    // freed, and the environment goes last because the connection belongs to it.
    void TearDown() override {
        freeHandle(SQL_HANDLE_STMT, stmt);
        driver.fn<decltype(SQLDisconnect)>("SQLDisconnect")(dbc);
        freeHandle(SQL_HANDLE_DBC, dbc);
        freeHandle(SQL_HANDLE_ENV, env);
    }
    // Gives the SQLSTATE of the first diagnostic record, or an empty string if there is none,
    // since the array starts zeroed: five characters and the NUL make its six bytes. Ask right
    // after the failing call, because the next ODBC call on the same handle replaces its
    // diagnostics.
    std::string state(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR sqlstate[6] = {};
        SQLINTEGER native;
        SQLCHAR message[512];
        SQLSMALLINT length;
        driver.fn<decltype(SQLGetDiagRec)>("SQLGetDiagRec")(type, h, 1, sqlstate, &native, message, sizeof message,
                                                            &length);
        return reinterpret_cast<char*>(sqlstate);
    }

    // googletest builds a new fixture object for each test, so the library is opened anew each
    // time. It closes after TearDown has run, which still calls into it.
    Driver driver;
    decltype(SQLAllocHandle)* alloc = nullptr;
    decltype(SQLFreeHandle)* freeHandle = nullptr;
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
};

} // namespace

// Each table entry wraps one entry point in a lambda whose only variable part is the handle. The
// other arguments are plausible, so SQL_INVALID_HANDLE can be put down to the handle alone. The
// driver has to decide that before it uses anything the handle points to.
TEST_F(DriverEntryPoints, EveryEntryPointRefusesWhatIsNotItsHandle) {
    // Readable, zeroed memory that was never a handle: a driver that looks for a mark in it finds
    // zeros and does not fault.
    int notAHandle[64] = {};
    // An address that was a real statement until a moment ago. No handle may be allocated
    // successfully between here and the last use of freed: the allocator could give out the same
    // address again, and the stale handle would then be a valid one.
    SQLHANDLE freed = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &freed), SQL_SUCCESS);
    ASSERT_EQ(freeHandle(SQL_HANDLE_STMT, freed), SQL_SUCCESS);
    // Shared targets for the output arguments, captured by reference. Their contents are not
    // looked at.
    char buffer[64];
    SQLLEN length = 0;
    SQLSMALLINT small = 0;
    SQLINTEGER integer = 0;
    SQLULEN size = 0;
    // clang-format off
    const std::vector<std::pair<const char*, std::function<SQLRETURN(SQLHANDLE)>>> statementCalls = {
        {"SQLExecDirect", [&](SQLHANDLE h) { return driver.fn<decltype(SQLExecDirect)>("SQLExecDirect")(h, (SQLCHAR*)"SELECT 1", SQL_NTS); }},
        {"SQLPrepare", [&](SQLHANDLE h) { return driver.fn<decltype(SQLPrepare)>("SQLPrepare")(h, (SQLCHAR*)"SELECT 1", SQL_NTS); }},
        {"SQLExecute", [&](SQLHANDLE h) { return driver.fn<decltype(SQLExecute)>("SQLExecute")(h); }},
        {"SQLFetch", [&](SQLHANDLE h) { return driver.fn<decltype(SQLFetch)>("SQLFetch")(h); }},
        {"SQLFetchScroll", [&](SQLHANDLE h) { return driver.fn<decltype(SQLFetchScroll)>("SQLFetchScroll")(h, SQL_FETCH_NEXT, 0); }},
        {"SQLGetData", [&](SQLHANDLE h) { return driver.fn<decltype(SQLGetData)>("SQLGetData")(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length); }},
        {"SQLBindCol", [&](SQLHANDLE h) { return driver.fn<decltype(SQLBindCol)>("SQLBindCol")(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length); }},
        {"SQLBindParameter", [&](SQLHANDLE h) { return driver.fn<decltype(SQLBindParameter)>("SQLBindParameter")(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, buffer, sizeof buffer, &length); }},
        {"SQLNumResultCols", [&](SQLHANDLE h) { return driver.fn<decltype(SQLNumResultCols)>("SQLNumResultCols")(h, &small); }},
        {"SQLNumParams", [&](SQLHANDLE h) { return driver.fn<decltype(SQLNumParams)>("SQLNumParams")(h, &small); }},
        {"SQLDescribeCol", [&](SQLHANDLE h) { return driver.fn<decltype(SQLDescribeCol)>("SQLDescribeCol")(h, 1, (SQLCHAR*)buffer, sizeof buffer, &small, &small, &size, &small, &small); }},
        {"SQLColAttribute", [&](SQLHANDLE h) { return driver.fn<decltype(SQLColAttribute)>("SQLColAttribute")(h, 1, SQL_DESC_NAME, buffer, sizeof buffer, &small, &length); }},
        {"SQLRowCount", [&](SQLHANDLE h) { return driver.fn<decltype(SQLRowCount)>("SQLRowCount")(h, &length); }},
        {"SQLMoreResults", [&](SQLHANDLE h) { return driver.fn<decltype(SQLMoreResults)>("SQLMoreResults")(h); }},
        {"SQLCloseCursor", [&](SQLHANDLE h) { return driver.fn<decltype(SQLCloseCursor)>("SQLCloseCursor")(h); }},
        {"SQLCancel", [&](SQLHANDLE h) { return driver.fn<decltype(SQLCancel)>("SQLCancel")(h); }},
        {"SQLFreeStmt", [&](SQLHANDLE h) { return driver.fn<decltype(SQLFreeStmt)>("SQLFreeStmt")(h, SQL_CLOSE); }},
        {"SQLParamData", [&](SQLHANDLE h) { SQLPOINTER p; return driver.fn<decltype(SQLParamData)>("SQLParamData")(h, &p); }},
        {"SQLPutData", [&](SQLHANDLE h) { return driver.fn<decltype(SQLPutData)>("SQLPutData")(h, buffer, 1); }},
        {"SQLSetStmtAttr", [&](SQLHANDLE h) { return driver.fn<decltype(SQLSetStmtAttr)>("SQLSetStmtAttr")(h, SQL_ATTR_MAX_ROWS, nullptr, 0); }},
        {"SQLGetStmtAttr", [&](SQLHANDLE h) { return driver.fn<decltype(SQLGetStmtAttr)>("SQLGetStmtAttr")(h, SQL_ATTR_MAX_ROWS, &size, 0, &integer); }},
        {"SQLTables", [&](SQLHANDLE h) { return driver.fn<decltype(SQLTables)>("SQLTables")(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLColumns", [&](SQLHANDLE h) { return driver.fn<decltype(SQLColumns)>("SQLColumns")(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLPrimaryKeys", [&](SQLHANDLE h) { return driver.fn<decltype(SQLPrimaryKeys)>("SQLPrimaryKeys")(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS); }},
        {"SQLStatistics", [&](SQLHANDLE h) { return driver.fn<decltype(SQLStatistics)>("SQLStatistics")(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); }},
        {"SQLGetTypeInfo", [&](SQLHANDLE h) { return driver.fn<decltype(SQLGetTypeInfo)>("SQLGetTypeInfo")(h, SQL_ALL_TYPES); }},
    };
    // The same for calls that want a connection. SQLEndTran is told the handle is a connection,
    // and SQLAllocHandle is asked for a statement, so there the handle under test stands in the
    // parent's place.
    const std::vector<std::pair<const char*, std::function<SQLRETURN(SQLHANDLE)>>> connectionCalls = {
        {"SQLConnect", [&](SQLHANDLE h) { return driver.fn<decltype(SQLConnect)>("SQLConnect")(h, (SQLCHAR*)"X", SQL_NTS, nullptr, 0, nullptr, 0); }},
        {"SQLDriverConnect", [&](SQLHANDLE h) { return driver.fn<decltype(SQLDriverConnect)>("SQLDriverConnect")(h, nullptr, (SQLCHAR*)"DBQ=/x", SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT); }},
        {"SQLDisconnect", [&](SQLHANDLE h) { return driver.fn<decltype(SQLDisconnect)>("SQLDisconnect")(h); }},
        {"SQLGetInfo", [&](SQLHANDLE h) { return driver.fn<decltype(SQLGetInfo)>("SQLGetInfo")(h, SQL_DRIVER_NAME, buffer, sizeof buffer, &small); }},
        {"SQLGetFunctions", [&](SQLHANDLE h) { SQLUSMALLINT s; return driver.fn<decltype(SQLGetFunctions)>("SQLGetFunctions")(h, SQL_API_SQLFETCH, &s); }},
        {"SQLSetConnectAttr", [&](SQLHANDLE h) { return driver.fn<decltype(SQLSetConnectAttr)>("SQLSetConnectAttr")(h, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0); }},
        {"SQLGetConnectAttr", [&](SQLHANDLE h) { return driver.fn<decltype(SQLGetConnectAttr)>("SQLGetConnectAttr")(h, SQL_ATTR_AUTOCOMMIT, &integer, 0, &integer); }},
        {"SQLNativeSql", [&](SQLHANDLE h) { return driver.fn<decltype(SQLNativeSql)>("SQLNativeSql")(h, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)buffer, sizeof buffer, &integer); }},
        {"SQLEndTran", [&](SQLHANDLE h) { return driver.fn<decltype(SQLEndTran)>("SQLEndTran")(SQL_HANDLE_DBC, h, SQL_COMMIT); }},
        {"SQLAllocHandle", [&](SQLHANDLE h) { SQLHANDLE out; return alloc(SQL_HANDLE_STMT, h, &out); }},
    };
    // clang-format on
    for (const auto& [name, call] : statementCalls) {
        // Looked up as plain void because only its presence matters here. Without this check a
        // missing export would be a call through a null pointer, which ends the whole test
        // program.
        ASSERT_NE(driver.fn<void>(name), nullptr) << name;
        // The environment and the connection are live handles, so refusing them takes a check of
        // the kind and not just of whether the handle exists.
        for (SQLHANDLE bad : {SQLHANDLE(nullptr), SQLHANDLE(notAHandle), freed, env, dbc})
            EXPECT_EQ(call(bad), SQL_INVALID_HANDLE) << name;
    }
    for (const auto& [name, call] : connectionCalls) {
        ASSERT_NE(driver.fn<void>(name), nullptr) << name;
        // The live connection is left out on purpose: with it SQLDisconnect would succeed and take
        // away the connection the final SELECT needs.
        for (SQLHANDLE bad : {SQLHANDLE(nullptr), SQLHANDLE(notAHandle), env, stmt})
            EXPECT_EQ(call(bad), SQL_INVALID_HANDLE) << name;
    }
    SQLCHAR sqlstate[6];
    SQLINTEGER native;
    auto getDiagRec = driver.fn<decltype(SQLGetDiagRec)>("SQLGetDiagRec");
    // SQLGetDiagRec leaves no diagnostics about itself, so its return code is all there is to
    // check.
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, notAHandle, 1, sqlstate, &native, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, dbc, 1, sqlstate, &native, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    // The reverse case: the statement is live, but 99 is no ODBC handle type.
    EXPECT_EQ(getDiagRec(99, stmt, 1, sqlstate, &native, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    // Freeing twice must be answered with a code and must not reach the allocator a second time.
    EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, freed), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, notAHandle), SQL_INVALID_HANDLE);
    // Still working after all that.
    EXPECT_EQ(driver.fn<decltype(SQLExecDirect)>("SQLExecDirect")(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_SUCCESS);
}

// The handles are valid here and one argument or the moment of the call is wrong, so the answer is
// SQL_ERROR with a state to read. The order matters: the two 24000 cases need a statement without
// an open result, so they come before the SELECT that succeeds.
TEST_F(DriverEntryPoints, BadArgumentsGiveDiagnostics) {
    auto execDirect = driver.fn<decltype(SQLExecDirect)>("SQLExecDirect");
    auto getData = driver.fn<decltype(SQLGetData)>("SQLGetData");
    char buffer[16];
    SQLLEN length;
    // The type and handle say where the diagnostic is looked up, which need not be the handle
    // being made: a failed allocation of a statement reports on its parent, the connection.
    struct Case {
        const char* what;
        std::function<SQLRETURN()> call;
        SQLSMALLINT type;
        SQLHANDLE handle;
        const char* state;
    } cases[] = {
        {"null statement text", [&] { return execDirect(stmt, nullptr, SQL_NTS); }, SQL_HANDLE_STMT, stmt, "HY009"},
        {"negative length", [&] { return execDirect(stmt, (SQLCHAR*)"SELECT 1", -7); }, SQL_HANDLE_STMT, stmt, "HY090"},
        {"data without a row", [&] { return getData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length); },
         SQL_HANDLE_STMT, stmt, "24000"},
        {"fetch without a result", [&] { return driver.fn<decltype(SQLFetch)>("SQLFetch")(stmt); }, SQL_HANDLE_STMT,
         stmt, "24000"},
        {"unknown C type",
         [&] { return driver.fn<decltype(SQLBindCol)>("SQLBindCol")(stmt, 1, 12345, buffer, sizeof buffer, &length); },
         SQL_HANDLE_STMT, stmt, "HY003"},
        {"unknown statement attribute",
         [&] { return driver.fn<decltype(SQLSetStmtAttr)>("SQLSetStmtAttr")(stmt, 31337, nullptr, 0); },
         SQL_HANDLE_STMT, stmt, "HY092"},
        {"unknown information type",
         [&] { return driver.fn<decltype(SQLGetInfo)>("SQLGetInfo")(dbc, 31337, buffer, sizeof buffer, nullptr); },
         SQL_HANDLE_DBC, dbc, "HY096"},
        {"output handle missing", [&] { return alloc(SQL_HANDLE_STMT, dbc, nullptr); }, SQL_HANDLE_DBC, dbc, "HY009"},
        {"connect twice",
         [&] {
             // SetUp has already connected this handle, so the answer must be 08002, whatever the
             // path names.
             return driver.fn<decltype(SQLDriverConnect)>("SQLDriverConnect")(dbc, nullptr, (SQLCHAR*)"DBQ=/x", SQL_NTS,
                                                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
         },
         SQL_HANDLE_DBC, dbc, "08002"},
    };
    // The state is read before the next case runs, since several cases share one statement and
    // each replaces the diagnostics of the last.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), SQL_ERROR) << c.what;
        EXPECT_EQ(state(c.type, c.handle), c.state) << c.what;
    }
    // Column 2 of a one-column result, after a fetch.
    ASSERT_EQ(execDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_SUCCESS);
    // Puts the cursor on a row. Without it the two reads below would be refused with 24000, as in
    // the table above, and never get as far as the column number or the type.
    ASSERT_EQ(driver.fn<decltype(SQLFetch)>("SQLFetch")(stmt), SQL_SUCCESS);
    EXPECT_EQ(getData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "07009");
    // The column exists and the buffer is larger than a date structure, so what is refused is the
    // conversion of the number 1 to a date.
    EXPECT_EQ(getData(stmt, 1, SQL_C_TYPE_DATE, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "07006");
}

// Fixes no particular answer for a statement, only that it is an ordinary one: an error or a
// success, not a crash or SQL_INVALID_HANDLE. The effect is checked at the end, on a table that a
// hidden DROP would have removed.
TEST_F(DriverEntryPoints, HostileStatementsAreRefusedWithoutHarm) {
    auto execDirect = driver.fn<decltype(SQLExecDirect)>("SQLExecDirect");
    // SQLFreeStmt with SQL_CLOSE succeeds when no cursor is open, where SQLCloseCursor reports an
    // error. The loop needs that, since a refused statement leaves no cursor.
    auto closeCursor = driver.fn<decltype(SQLFreeStmt)>("SQLFreeStmt");
    // 1,048,576 characters, used below as one name and as one quoted string.
    std::string huge(1 << 20, 'x');
    // The length is given because the constructor would otherwise stop at the NUL: 8 characters of
    // SELECT 1, the NUL, and 14 for the rest make 23.
    std::string withNul("SELECT 1\0; DROP TABLE K", 23);
    // Many entries cut a statement short one step later than the one before, so the parser meets
    // the end of the text in different states. Others leave a quote, bracket or comment open, give
    // sizes that are negative or too large for 32 bits, or reach for SQLite's own tables and
    // functions.
    const std::vector<std::string> statements = {
        "\xff\xfe\xfd",
        "CREATE",
        "CREATE TABLE",
        "CREATE TABLE (",
        "CREATE TABLE T (",
        "CREATE TABLE T (A",
        "CREATE TABLE T (A CHAR(",
        "CREATE TABLE T (A CHAR(99999999999999))",
        "CREATE TABLE T (A CHAR(-1))",
        "CREATE TABLE T (A SHORT DEFAULT)",
        "CREATE TABLE T (CONSTRAINT)",
        "CREATE INDEX",
        "CREATE INDEX I ON",
        "CREATE INDEX I ON T (",
        "DROP",
        "DROP INDEX I",
        "DROP TABLE",
        "[unterminated",
        "\"unterminated",
        "/* unterminated",
        "SELECT ?",
        "SELECT TOP x FROM K",
        "SELECT TOP",
        "INSERT INTO",
        "'",
        ";;;;",
        "--",
        "SELECT " + huge,
        "SELECT '" + huge + "'",
        withNul,
        "CREATE TABLE T (A CHAR(10) WITH",
        "SELECT load_extension('x')",
        "SELECT * FROM sqlite_master; SELECT 1",
        "INSERT INTO sqlite_master VALUES (1,2,3,4,5)",
    };
    for (const auto& sql : statements) {
        // Passes the true size and not SQL_NTS, so the text with the NUL arrives with its 23 bytes
        // announced.
        SQLRETURN rc = execDirect(stmt, (SQLCHAR*)sql.data(), static_cast<SQLINTEGER>(sql.size()));
        // The message is cut to 60 characters so that a failure does not print a megabyte.
        EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << sql.substr(0, 60);
        closeCursor(stmt, SQL_CLOSE);
    }
    // A NUL ends the text whatever the length says: what follows it is never run.
    ASSERT_EQ(execDirect(stmt, (SQLCHAR*)"CREATE TABLE K (A SHORT)", SQL_NTS), SQL_SUCCESS);
    // Table K exists now, so a DROP would have something to destroy. The text must run as a plain
    // SELECT 1.
    EXPECT_EQ(execDirect(stmt, (SQLCHAR*)withNul.data(), static_cast<SQLINTEGER>(withNul.size())), SQL_SUCCESS);
    closeCursor(stmt, SQL_CLOSE);
    EXPECT_EQ(execDirect(stmt, (SQLCHAR*)"SELECT A FROM K", SQL_NTS), SQL_SUCCESS) << "the DROP after the NUL ran";
}

// Reads the library's dynamic symbol table from outside, without loading it. In nm's output the
// third column is the name, after the address and the type.
TEST(DriverLibrary, ExportsOnlyTheOdbcAndSetupEntryPoints) {
    int status = -1;
    // The quotes keep a path with blanks in one piece. A pipeline normally reports the status of
    // its last command, awk, so trouble in nm would show as too few names in the count below.
    std::string symbols =
        run("nm -D --defined-only '" + TestSandbox::keyDriverPath() + "' | awk '{print $3}'", &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(symbols);
    std::string symbol;
    int count = 0;
    while (std::getline(lines, symbol)) {
        ++count;
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the prefix. A helper function that the library exports by accident fails here under its
        // own name.
        EXPECT_TRUE(symbol.rfind("SQL", 0) == 0 || symbol == "ConfigDSN") << symbol;
    }
    // With no names at all the loop would check nothing and pass; this lower bound rules that out.
    EXPECT_GT(count, 40);
}
