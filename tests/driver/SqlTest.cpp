// Connecting and the SQL the utility sends: Access's types and refusals, index
// names per table, one statement per call, transactions, diagnostics.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <functional>

namespace fs = std::filesystem;
using namespace qdb::test;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The %s is filled in by createKeyTable, not by printf. The sizes matter to the tests below: 40
// and 50 characters are the limits they step over, and SHORT ends at 32767.
const char* kCreateKeyTable =
    "CREATE TABLE %s ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  SHORT NOT NULL)";

std::string createKeyTable(const std::string& name) {
    std::string sql = kCreateKeyTable;
    // Works on a copy, so the template stays as it is. The name goes in unquoted and must be a
    // valid identifier.
    return sql.replace(sql.find("%s"), 2, name);
}

// A key database of its own for each test, already connected. Tests that need a second connection
// open another one on the same file.
class KeyDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        file = newKeyDatabase("db");
        ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
    }
    fs::path file;
    OdbcEnv env;
    // Members are built in the order written and destroyed in reverse, so env must stay above
    // conn: it is there before the connection and outlives it.
    OdbcConn conn{env};
};

} // namespace

// Tries the ways a program may name the same file, in a folder with a blank in its name: by data
// source, by data source with values repeated, by driver with a relative file, and with the path
// in braces.
TEST(DriverConnect, ByDataSourceAndByConnectString) {
    fs::path file = newKeyDatabase("Meus Dados");
    std::string dir = file.parent_path().string() + "/";
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, {"DESCRIPTION=DSN para acessar VadidiZU.MDB", "DSN=VADIDIZU",
                                                    "DEFAULTDIR=" + dir, "DBQ=" + dir + "VADIDIZU.MDB"}));
    // In the third string DBQ is a bare file name, which has to be looked for in DEFAULTDIR.
    for (const std::string& cs :
         {std::string("DSN=VADIDIZU"), "DSN=VADIDIZU;DEFAULTDIR=" + dir + ";DBQ=" + dir + "VADIDIZU.MDB",
          "DRIVER={Microsoft Access Driver (*.mdb)};DEFAULTDIR=" + dir + ";DBQ=VADIDIZU.MDB",
          "DRIVER={Microsoft Access Driver (*.mdb)};DBQ={" + dir + "VADIDIZU.MDB}"}) {
        OdbcEnv env;
        OdbcConn conn(env);
        EXPECT_TRUE(conn.connect(cs)) << cs << ": " << conn.error();
    }
    {
        // A data source whose DBQ is relative to its DEFAULTDIR; a connect string's value wins over the data source's.
        ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, {"DSN=RELATIVO", "DEFAULTDIR=" + dir, "DBQ=vadidizu.mdb"}));
        OdbcEnv env;
        OdbcConn relative(env), badSync(env);
        EXPECT_TRUE(relative.connect("DSN=RELATIVO")) << relative.error();
        // A wrong value is refused at connect time as well as by the installer. The driver reports
        // HY024 and does not fall back to a default.
        EXPECT_FALSE(badSync.connect("DSN=RELATIVO;SYNC=ALWAYS"));
        EXPECT_EQ(badSync.error().substr(0, 5), "HY024") << badSync.error();
    }
    OdbcEnv env;
    OdbcConn conn(env);
    // A user name and an empty password are accepted here, though the data source defines neither.
    SQLRETURN rc =
        SQLConnect(conn.handle(), (SQLCHAR*)"VADIDIZU", SQL_NTS, (SQLCHAR*)"admin", SQL_NTS, (SQLCHAR*)"", SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << conn.error();
    SQLDisconnect(conn.handle());
}

// Three situations in turn: one file whose name differs in case, no file at all, and two
// candidates. It takes a file system that tells case apart to hold the last pair.
TEST(DriverConnect, AMissingFileIsMatchedWithoutRegardToCaseButNeverCreated) {
    fs::path file = newKeyDatabase("caso", "VadidiZU.mdb");
    OdbcEnv env;
    {
        OdbcConn conn(env);
        EXPECT_TRUE(conn.connect(keyConnectString(file.parent_path() / "VADIDIZU.MDB"))) << conn.error();
    }
    // The refusal must also leave nothing behind. Opening with permission to create would put a
    // new file here, and the program would go on with an empty database.
    fs::path missing = TestSandbox::instance().makeDir("vazio") / "VADIDIZU.MDB";
    OdbcConn conn(env);
    EXPECT_FALSE(conn.connect(keyConnectString(missing)));
    EXPECT_EQ(conn.error().substr(0, 5), "08001");
    EXPECT_NE(conn.error().find("does not exist"), std::string::npos) << conn.error();
    EXPECT_FALSE(fs::exists(missing));

    // Two files that differ only in case: which one is meant is unclear.
    fs::path twice = newKeyDatabase("dois", "vadidizu.mdb");
    newKeyDatabase("dois", "VADIDIZU.mdb");
    OdbcConn ambiguous(env);
    // The name asked for is a third spelling, equal to neither file, so no exact match can settle
    // the choice.
    EXPECT_FALSE(ambiguous.connect(keyConnectString(twice.parent_path() / "VADIDIZU.MDB")));
    EXPECT_NE(ambiguous.error().find("only in case"), std::string::npos) << ambiguous.error();
}

// Being readable, or even being a SQLite database, is not enough to be accepted. The empty file is
// the subtle case, since SQLite itself takes one for an empty database.
TEST(DriverConnect, AFileThatIsNotAKeyDatabaseIsRefused) {
    fs::path dir = TestSandbox::instance().makeDir("alheios");
    writeFile(dir / "text.mdb", "not a database at all, just text that is long enough to be a header......");
    writeFile(dir / "empty.mdb", "");
    // A SQLite file of another program.
    int status = 0;
    // Needs the sqlite3 command. It makes a sound SQLite file with a table, which lacks whatever
    // marks a key database.
    run("sqlite3 '" + (dir / "other.mdb").string() + "' 'CREATE TABLE t(a)'", &status);
    // Without this file the third case would fail for another reason, its absence.
    ASSERT_EQ(status, 0);
    for (const char* name : {"text.mdb", "empty.mdb", "other.mdb"}) {
        OdbcEnv env;
        OdbcConn conn(env);
        EXPECT_FALSE(conn.connect(keyConnectString(dir / name))) << name;
        EXPECT_EQ(conn.error().substr(0, 5), "08001") << conn.error();
        EXPECT_NE(conn.error().find("is not a key database"), std::string::npos) << conn.error();
    }
    OdbcEnv env;
    OdbcConn conn(env);
    // DEFAULTDIR says where to look but names no file, so the message has to point at the keyword
    // that is missing.
    EXPECT_FALSE(conn.connect("DRIVER={Microsoft Access Driver (*.mdb)};DEFAULTDIR=/tmp"));
    EXPECT_NE(conn.error().find("DBQ"), std::string::npos) << conn.error();
}

// Follows one working session: drop, create and index two tables, fill one, then rebuild it. The
// statement handle stays the same throughout, so it has to remain usable after an error.
TEST_F(KeyDatabase, TheUtilitysStatementsAndTwoKeyTablesWithTheirOwnIndex) {
    OdbcStmt stmt(conn);
    for (const char* table : {"CONTASAPAGARPK", "VENDASPK"}) {
        // The table is not there yet, and the program that sends this counts on the exact state to
        // tell a missing table from real trouble.
        EXPECT_EQ(stmt.exec(std::string("DROP TABLE ") + table), SQL_ERROR);
        EXPECT_EQ(stmt.state(), "42S02") << stmt.error();
        ASSERT_EQ(stmt.exec(createKeyTable(table)), SQL_SUCCESS) << stmt.error();
        // Both tables get an index of the same name. SQLite keeps index names unique in the whole
        // database, while here they belong to their table.
        ASSERT_EQ(stmt.exec(std::string("CREATE INDEX TabelaIDX ON ") + table + "(TABELA,ORDEM)"), SQL_SUCCESS)
            << stmt.error();
    }
    // On the same table the name is taken, even for a different list of fields.
    EXPECT_EQ(stmt.exec("CREATE INDEX TabelaIDX ON VENDASPK(TABELA)"), SQL_ERROR);
    EXPECT_EQ(stmt.state(), "42S11") << stmt.error();

    // Exactly what was written comes back: not padded, quotes and non-ASCII kept.
    std::string forty(39, 'x');
    forty += "ç"; // 40 characters, 41 bytes
    // The doubled quote stands for one, so O'Brien is stored.
    ASSERT_EQ(stmt.exec("INSERT INTO CONTASAPAGARPK VALUES ('Negócios','O''Brien',1)"), SQL_SUCCESS) << stmt.error();
    // The lowest value a SHORT holds; the next statement stores the highest. Both ends of the
    // range must be accepted.
    ASSERT_EQ(stmt.exec("INSERT INTO CONTASAPAGARPK VALUES ('" + forty + "','ID',-32768)"), SQL_SUCCESS)
        << stmt.error();
    // A closing semicolon is allowed, since nothing follows it.
    ASSERT_EQ(stmt.exec("INSERT INTO CONTASAPAGARPK VALUES ('A','  blanks  ',32767);"), SQL_SUCCESS) << stmt.error();
    SQLLEN rows = 0;
    SQLRowCount(stmt.handle(), &rows);
    // Counts the last statement alone, not the three rows inserted so far.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(stmt.query("SELECT TABELA, CAMPO, ORDEM FROM CONTASAPAGARPK ORDER BY TABELA, ORDEM"),
              (Rows{{"A", "  blanks  ", "32767"}, {"Negócios", "O'Brien", "1"}, {forty, "ID", "-32768"}}));

    // The drop and re-create of a rebuild: the index name is free again.
    ASSERT_EQ(stmt.exec("DROP TABLE CONTASAPAGARPK"), SQL_SUCCESS) << stmt.error();
    ASSERT_EQ(stmt.exec(createKeyTable("CONTASAPAGARPK")), SQL_SUCCESS) << stmt.error();
    EXPECT_EQ(stmt.exec("CREATE INDEX TabelaIDX ON CONTASAPAGARPK(TABELA,ORDEM)"), SQL_SUCCESS) << stmt.error();
    EXPECT_EQ(stmt.query("SELECT count(*) FROM CONTASAPAGARPK"), (Rows{{"0"}}));
    EXPECT_EQ(stmt.exec("DROP INDEX TabelaIDX ON VENDASPK"), SQL_SUCCESS) << stmt.error();
    // CONTASAPAGARPK still has an index of this name, and it must not be taken for the one that is
    // gone.
    EXPECT_EQ(stmt.exec("DROP INDEX TabelaIDX ON VENDASPK"), SQL_ERROR);
    EXPECT_EQ(stmt.state(), "42S12") << stmt.error();
}

// The cases run against one empty table, and it must still be empty and in place at the end. They
// cover values that do not fit, names that do not exist or exist already, second statements, and
// SQLite commands that are not part of the accepted language.
TEST_F(KeyDatabase, RefusalsNeverStoreAnything) {
    OdbcStmt stmt(conn);
    ASSERT_EQ(stmt.exec(createKeyTable("K")), SQL_SUCCESS) << stmt.error();
    std::string fortyOne(40, 'x');
    // 41 characters in 42 bytes. With the previous test, which stores 40 characters in 41 bytes,
    // this shows that the limit counts characters and not bytes.
    fortyOne += "ç";
    // The message is a fragment that must appear in the text, often the field or table at fault.
    // 32768 and -32769 lie one step outside the range, 1.5 is refused and not rounded, and field a
    // clashes with A because case does not count.
    struct Case {
        std::string sql;
        const char* state;
        const char* message;
    } cases[] = {
        {"INSERT INTO K VALUES ('" + fortyOne + "','c',1)", "22001", "longer than its 40 characters"},
        {"INSERT INTO K VALUES ('t','" + std::string(51, 'y') + "',1)", "22001", "CAMPO"},
        {"INSERT INTO K VALUES ('t','c',32768)", "22003", "-32768 to 32767"},
        {"INSERT INTO K VALUES ('t','c',-32769)", "22003", "ORDEM"},
        {"INSERT INTO K VALUES ('t','c','um')", "22018", "ORDEM"},
        {"INSERT INTO K VALUES ('t','c',1.5)", "22018", "ORDEM"},
        {"INSERT INTO K VALUES (NULL,'c',1)", "23000", "TABELA may not be empty"},
        {"INSERT INTO K (TABELA, CAMPO) VALUES ('t','c')", "23000", "ORDEM"},
        {"INSERT INTO NOPE VALUES ('t','c',1)", "42S02", "NOPE"},
        {"SELECT NOPE FROM K", "42S22", "NOPE"},
        {"INSERT INTO K VALUES ('t','c',1); DELETE FROM K", "42000", "Characters found after end of SQL statement"},
        {"DROP TABLE K extra", "42000", "Characters found after end of SQL statement"},
        {"CREATE TABLE K2 (A SHORT) garbage", "42000", "Characters found after end of SQL statement"},
        {createKeyTable("K"), "42S01", "already exists"},
        {"CREATE TABLE K5 (A SHORT, B SHORT, a CHAR(4))", "42S21", "field a is defined twice"},
        {"CREATE TABLE K5 (A SHORT, CONSTRAINT U UNIQUE (A, C))", "42S22", "field C does not exist"},
        {"CREATE INDEX I5 ON NOPE (A)", "42S02", "table NOPE does not exist"},
        {"CREATE INDEX I5 ON K (TABELA, NOPE)", "42S22", "field NOPE does not exist"},
        {"CREATE TABLE K5 (A SHORT, PRIMARY KEY (B))", "42S22", "field B does not exist"},
        {"DROP INDEX I5 ON K", "42S12", "index I5 of table K does not exist"},
        {"CREATE TABLE K3 (A CHAR(256))", "42000", "between 1 and 255"},
        {"CREATE TABLE K3 (A WIDGET)", "42000", "not supported"},
        {"CREATE TABLE CONTAS-PK ( TABELA CHAR(40) NOT NULL)", "42000", "Syntax error"},
        {"PRAGMA journal_mode=OFF", "42000", "Invalid SQL statement"},
        {"ATTACH DATABASE '/tmp/x.db' AS x", "42000", "Invalid SQL statement"},
        {"SELECT * FROM K WHERE TABELA = 'unterminated", "42000", "unrecognized token"},
        {"CREATE TABLE K4 (A CHAR(5) DEFAULT 'x)", "42000", "Unterminated string"},
        {"", "42000", "empty"},
    };
    // One statement handle serves the whole list, so each refusal has to leave it ready for the
    // next text.
    for (const auto& c : cases) {
        EXPECT_EQ(stmt.exec(c.sql), SQL_ERROR) << c.sql;
        EXPECT_EQ(stmt.state(), c.state) << c.sql << ": " << stmt.error();
        EXPECT_NE(stmt.error().find(c.message), std::string::npos) << c.sql << ": " << stmt.error();
        EXPECT_NE(stmt.error().find("[Quibel][Key Database Driver]"), std::string::npos) << stmt.error();
        // A native code of zero would look like no error to a program that reads nothing else.
        EXPECT_NE(stmt.native(), 0) << c.sql;
    }
    // Catches a value stored in spite of the error, and shows that K itself survived the refused
    // DROP.
    EXPECT_EQ(stmt.query("SELECT count(*) FROM K"), (Rows{{"0"}}));
    EXPECT_FALSE(fs::exists("/tmp/x.db"));
}

// The same mistake as in the ODBC 3 tests, a table that is missing, but the environment declares
// version 2. The state must then be S0002 where the others see 42S02.
TEST_F(KeyDatabase, AnOdbc2ProgramSeesOdbc2States) {
    OdbcEnv env2(SQL_OV_ODBC2);
    // The fixture's own connection stays open on the same file meanwhile.
    OdbcConn conn2(env2);
    ASSERT_TRUE(conn2.connect(keyConnectString(file)));
    OdbcStmt stmt(conn2);
    EXPECT_EQ(stmt.exec("DROP TABLE MISSINGPK"), SQL_ERROR);
    EXPECT_EQ(stmt.state(), "S0002") << stmt.error();
    SQLCHAR state[6], message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // SQLError takes three handles and reports on the innermost one given, so the first two are
    // null to ask for the statement's error.
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt.handle(), state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S0002");
    EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("The table MISSINGPK does not exist"),
              std::string::npos);
}

// A program often asks with a short buffer first and again with a larger one, so reading a record
// may not use it up.
TEST_F(KeyDatabase, DiagnosticsAreReadAgainWithABiggerBuffer) {
    OdbcStmt stmt(conn);
    EXPECT_EQ(stmt.exec("DROP TABLE MISSINGPK"), SQL_ERROR);
    SQLCHAR state[6], small[8], big[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt.handle(), 1, state, &native, small, sizeof small, &length),
              SQL_SUCCESS_WITH_INFO);
    // Eight bytes hold seven characters and the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small)), "[Quibel");
    // The length reported is that of the whole message, not of the seven characters delivered. A
    // caller sizes its second buffer by it, so both calls must agree.
    SQLSMALLINT fullLength = length;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt.handle(), 1, state, &native, big, sizeof big, &length), SQL_SUCCESS);
    EXPECT_EQ(length, fullLength);
    // One failure leaves one record, and asking past it is not an error.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt.handle(), 2, state, &native, big, sizeof big, &length), SQL_NO_DATA);
    SQLINTEGER count = 0;
    // Record 0 is the header, where the number of records is kept.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt.handle(), 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    char origin[64];
    SQLGetDiagField(SQL_HANDLE_STMT, stmt.handle(), 1, SQL_DIAG_SUBCLASS_ORIGIN, origin, sizeof origin, &length);
    // 42S02 is a state that ODBC defines itself, so its origin is given as ODBC and not as the SQL
    // standard.
    EXPECT_STREQ(origin, "ODBC 3.0");
}

// SQLite knows no TOP; its LIMIT stands at the end of a statement. A limit simply appended to the
// text would vanish inside a trailing comment or land after the semicolon, so the cases end in
// those ways.
TEST_F(KeyDatabase, TopLimitsTheRowsWhateverFollowsTheStatement) {
    OdbcStmt stmt(conn);
    ASSERT_EQ(stmt.exec(createKeyTable("T")), SQL_SUCCESS) << stmt.error();
    // Five rows numbered 1 to 5, so a limit that gets lost shows as five values in place of two.
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(stmt.exec("INSERT INTO T VALUES ('T" + std::to_string(i) + "','C'," + std::to_string(i) + ")"),
                  SQL_SUCCESS)
            << stmt.error();
    const Rows firstTwo{{"1"}, {"2"}};
    // The last case has a comment mark and a semicolon inside a string, where they are plain
    // characters. Its condition holds for all five rows, so the first two are still the answer.
    const char* cases[] = {
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM",
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM;",
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM -- comment",
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM; -- c",
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM /* c */",
        "SELECT TOP 2 ORDEM FROM T ORDER BY ORDEM /* c */ ;\n-- c\n",
        "SELECT TOP 2 ORDEM FROM T -- c\nORDER BY ORDEM",
        "-- c\nSELECT TOP 2 ORDEM FROM T WHERE CAMPO <> '-- ;' ORDER BY ORDEM -- c",
    };
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(stmt.query(sql), firstTwo) << stmt.error();
    }
    // TOP must not open a way round the rule of one statement per call.
    EXPECT_EQ(stmt.exec("SELECT TOP 2 ORDEM FROM T; DROP TABLE T"), SQL_ERROR);
    EXPECT_EQ(stmt.query("SELECT count(*) FROM T"), (Rows{{"5"}}));
}

// A second connection serves as witness: it sees what has been committed and nothing else, which
// the writing connection could not show about itself.
TEST_F(KeyDatabase, ManualCommitAndRollback) {
    OdbcStmt stmt(conn);
    ASSERT_EQ(stmt.exec(createKeyTable("K")), SQL_SUCCESS);
    OdbcConn reader(env);
    ASSERT_TRUE(reader.connect(keyConnectString(file)));
    OdbcStmt readerStmt(reader);

    ASSERT_EQ(SQLSetConnectAttr(conn.handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('desfeito','c',1)"), SQL_SUCCESS);
    // The insert has succeeded on the other connection but is still open, so the witness counts
    // none.
    EXPECT_EQ(readerStmt.query("SELECT count(*) FROM K"), (Rows{{"0"}}));
    // Ends the transaction but not manual mode: the next insert opens a new one without being
    // asked.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.handle(), SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('feito','c',1)"), SQL_SUCCESS);
    // Disconnecting with work pending is refused rather than losing it silently.
    EXPECT_EQ(SQLDisconnect(conn.handle()), SQL_ERROR);
    EXPECT_EQ(conn.error().substr(0, 5), "25000") << conn.error();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.handle(), SQL_COMMIT), SQL_SUCCESS);
    // One row: the insert that was rolled back has not come back with the commit.
    EXPECT_EQ(readerStmt.query("SELECT TABELA FROM K"), (Rows{{"feito"}}));

    // Back to autocommit commits what is open.
    ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('ligado','c',2)"), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(conn.handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
    // Two rows, feito from the commit and ligado from the switch. No SQLEndTran was called for the
    // second.
    EXPECT_EQ(readerStmt.query("SELECT count(*) FROM K"), (Rows{{"2"}}));
}

// The same name leads to two files in turn, within one process. What was read from the data source
// file for the first connection must not be used again for the second.
TEST(DriverConnect, ADataSourceChangedInThisProcessLeadsToItsNewFile) {
    fs::path first = newKeyDatabase("primeira");
    fs::path second = newKeyDatabase("segunda");
    for (const fs::path& file : {first, second}) {
        std::string dir = file.parent_path().string() + "/";
        // Removing a data source that is not there is no failure, so the first pass needs no
        // special case.
        ASSERT_TRUE(configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}));
        ASSERT_TRUE(
            configDataSource(ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "DEFAULTDIR=" + dir, "DBQ=" + dir + "VADIDIZU.MDB"}));
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect("DSN=VADIDIZU")) << conn.error();
        char path[512] = {};
        SQLSMALLINT length = 0;
        // Connecting would succeed with either file, as both exist. The path the driver reports
        // tells which one is open.
        ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_DATABASE_NAME, path, sizeof path, &length), SQL_SUCCESS);
        EXPECT_EQ(std::string(path), file.string());
    }
}

// Every text argument reads the same whether its length is SQL_NTS, exact, or
// counts the final NUL (as Qt's QODBC passes it).
TEST(TextArguments, NtsExactLengthAndLengthWithTheNulReadTheSame) {
    // The installer and a plain connection prepare the data, so the calls under test have a data
    // source, a table, an index and a row to find.
    std::filesystem::path file = newKeyDatabase("comprimentos");
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "DBQ=" + file.string()}));
    // Declared here because the two connecting calls below capture it and open connections of
    // their own in it.
    OdbcEnv env;
    OdbcConn setup(env);
    ASSERT_TRUE(setup.connect(keyConnectString(file))) << setup.error();
    for (const char* sql :
         {"CREATE TABLE VENDASPK (TABELA CHAR(40) NOT NULL, ORDEM SHORT NOT NULL)",
          "CREATE INDEX TabelaIDX ON VENDASPK (TABELA, ORDEM)", "INSERT INTO VENDASPK VALUES ('Negócios', 1)"})
        ASSERT_EQ(OdbcStmt(setup).exec(sql), SQL_SUCCESS) << sql;

    // ODBC takes its input texts as pointers to non-const. The pointer leads into s, which must
    // outlive the call; c_str ends in a NUL, so reading one byte past the size is allowed.
    auto text = [](const std::string& s) { return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(s.c_str())); };
    // What one call reads, as text, given how to pass a text's length.
    using Length = std::function<SQLSMALLINT(const std::string&)>;
    // Lengths count bytes, not characters: for Negócios, where the accented letter takes two, they
    // are SQL_NTS, 9 and 10.
    const std::vector<std::pair<const char*, Length>> lengths = {
        {"SQL_NTS", [](const std::string&) -> SQLSMALLINT { return SQL_NTS; }},
        {"exact", [](const std::string& s) { return static_cast<SQLSMALLINT>(s.size()); }},
        {"with the NUL", [](const std::string& s) { return static_cast<SQLSMALLINT>(s.size() + 1); }},
    };
    // read makes one call and gives back what it found as text, or a text that begins with error.
    // That makes results of different kinds comparable.
    struct Call {
        const char* name;
        std::function<std::string(OdbcConn&, const Length&)> read;
    };
    // Takes the result of a call already made and joins the values, each followed by a bar: the
    // one row of the table reads Negócios|1|.
    auto rows = [](OdbcStmt& stmt, SQLRETURN rc) {
        if (!SQL_SUCCEEDED(rc))
            return "error " + stmt.error();
        std::string out;
        for (const auto& row : stmt.fetchAll())
            for (const auto& value : row)
                out += value + "|";
        return out;
    };
    const std::string select = "SELECT TABELA, ORDEM FROM VENDASPK";
    const std::vector<Call> calls = {
        {"SQLExecDirect",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             return rows(s, SQLExecDirect(s.handle(), text(select), n(select)));
         }},
        {"SQLPrepare",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             SQLRETURN rc = SQLPrepare(s.handle(), text(select), n(select));
             // A failed prepare is handed on as it is, so its own error is reported and not that
             // of an execute that could not work.
             return rows(s, SQL_SUCCEEDED(rc) ? SQLExecute(s.handle()) : rc);
         }},
        {"SQLNativeSql",
         [&](OdbcConn& c, const Length& n) {
             char out[128] = {};
             SQLINTEGER length = 0;
             SQLRETURN rc = SQLNativeSql(c.handle(), text(select), n(select), reinterpret_cast<SQLCHAR*>(out),
                                         sizeof out, &length);
             // This call works on the connection and not on a statement, so its error is found
             // there.
             return SQL_SUCCEEDED(rc) ? std::string(out) : "error " + c.error();
         }},
        {"SQLTables",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             const std::string table = "VENDASPK", type = "TABLE";
             // Both the name and the type list get the length under test, and a NUL left on either
             // would make the search find nothing.
             return rows(s, SQLTables(s.handle(), nullptr, 0, nullptr, 0, text(table), n(table), text(type), n(type)));
         }},
        {"SQLColumns",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             const std::string table = "VENDASPK", column = "ORDEM";
             // Table and column are both passed this way, and together they leave one field to
             // describe.
             return rows(
                 s, SQLColumns(s.handle(), nullptr, 0, nullptr, 0, text(table), n(table), text(column), n(column)));
         }},
        {"SQLStatistics",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             const std::string table = "VENDASPK";
             // The index made at the start gives this call something to list, so a name misread
             // would change the answer.
             return rows(
                 s, SQLStatistics(s.handle(), nullptr, 0, nullptr, 0, text(table), n(table), SQL_INDEX_ALL, SQL_QUICK));
         }},
        {"text parameter",
         [&](OdbcConn& c, const Length& n) {
             OdbcStmt s(c);
             const std::string sql = "SELECT ORDEM FROM VENDASPK WHERE TABELA = ?", value = "Negócios";
             // Here the length travels in the indicator and not in an argument, while the
             // statement's own text is passed with SQL_NTS. A NUL kept as part of the value would
             // match no row. Both variables are bound by address and must live until the statement
             // has run.
             SQLLEN indicator = n(value);
             SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text(value),
                              static_cast<SQLLEN>(value.size() + 1), &indicator);
             return rows(s, SQLExecDirect(s.handle(), text(sql), SQL_NTS));
         }},
        {"SQLConnect",
         [&](OdbcConn&, const Length& n) {
             // The connection handed in is already open and cannot connect again, so it is left
             // unused and a new one is made.
             OdbcConn c(env);
             const std::string dsn = "VADIDIZU";
             SQLRETURN rc = SQLConnect(c.handle(), text(dsn), n(dsn), nullptr, 0, nullptr, 0);
             std::string out = SQL_SUCCEEDED(rc) ? "connected" : "error " + c.error();
             // Opened through the raw handle, so it is closed the same way before c goes out of
             // scope.
             SQLDisconnect(c.handle());
             return out;
         }},
        {"SQLDriverConnect",
         [&](OdbcConn&, const Length& n) {
             // As above, a new connection, this time with the whole connect string as the measured
             // text.
             OdbcConn c(env);
             const std::string in = keyConnectString(file);
             SQLRETURN rc =
                 SQLDriverConnect(c.handle(), nullptr, text(in), n(in), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
             std::string out = SQL_SUCCEEDED(rc) ? "connected" : "error " + c.error();
             SQLDisconnect(c.handle());
             return out;
         }},
    };
    // Runs each call with the three lengths, on a new connection each time, so that no state is
    // left over from the previous length.
    for (const auto& call : calls) {
        std::string first;
        for (const auto& [how, length] : lengths) {
            OdbcConn conn(env);
            ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
            std::string got = call.read(conn, length);
            // Three equal errors would pass the comparison below, so an error is ruled out first.
            // Searching backwards from 0 tests the prefix only, and the word may occur later in a
            // result.
            EXPECT_EQ(got.rfind("error", 0), std::string::npos) << call.name << " with " << how << ": " << got;
            if (first.empty())
                first = got;
            // SQL_NTS comes first in the list, so its answer is the measure for the other two.
            EXPECT_EQ(got, first) << call.name << " with " << how;
        }
    }
}
