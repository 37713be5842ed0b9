// The family's readers as real programs: isql and pyodbc connect by the data
// source and by a "PK Connect String", and read a key table back exactly.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

namespace fs = std::filesystem;
using namespace qdb::test;

namespace {

// Rows as the rebuild writes them, in the order TABELA, ORDEM gives them.
const std::vector<std::vector<std::string>> kRows = {
    {"CLIENTES", "ID", "1"},
    {"Negócios", "Código", "1"},
    {"Negócios", "Filial", "2"},
    {"O'Brien \"Mixed\"", "Ação", "1"},
};

// Makes an SQL text literal by doubling each single quote, so O'Brien becomes 'O''Brien'. Double
// quotes pass unchanged.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

class Readers : public ::testing::Test {
protected:
    // The connection used to fill the table is local to this method, so it is closed before a test
    // starts isql or Python, and those programs open the database on their own.
    void SetUp() override {
        // The folder name contains a space, so the path has to survive the installer entries, the
        // connection string and the shell.
        file = newKeyDatabase("Dados Chave");
        // parent_path() has no trailing slash, so one is added; dir followed by VADIDIZU.MDB is
        // then the same path as file.
        dir = file.parent_path().string() + "/";
        ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, {"DESCRIPTION=DSN para acessar VadidiZU.MDB", "DSN=VADIDIZU",
                                                        "DEFAULTDIR=" + dir, "DBQ=" + dir + "VADIDIZU.MDB"}));
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect("DSN=VADIDIZU")) << conn.error();
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec("CREATE TABLE VENDASPK ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  "
                            "SHORT NOT NULL)"),
                  SQL_SUCCESS);
        ASSERT_EQ(stmt.exec("CREATE INDEX TabelaIDX ON VENDASPK(TABELA,ORDEM)"), SQL_SUCCESS);
        // Written out of order: the readers' ORDER BY sorts them.
        for (size_t i : {3u, 1u, 0u, 2u})
            ASSERT_EQ(stmt.exec("INSERT INTO VENDASPK VALUES (" + literal(kRows[i][0]) + "," + literal(kRows[i][1]) +
                                "," + kRows[i][2] + ")"),
                      SQL_SUCCESS)
                << stmt.error();
    }

    std::string pkConnectString() const { return "DSN=VADIDIZU;DEFAULTDIR=" + dir + ";DBQ=" + dir + "VADIDIZU.MDB"; }

    fs::path file;
    std::string dir;
};

// Builds the full output in the order of kRows, which is already the sorted order: with "|" the
// first line is "CLIENTES|ID|1".
std::string expectedLines(const char* separator) {
    std::string out;
    for (const auto& row : kRows)
        out += row[0] + separator + row[1] + separator + row[2] + "\n";
    return out;
}

} // namespace

TEST_F(Readers, IsqlByDataSourceAndByConnectString) {
    const std::string sql = "SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM";
    // The same query runs twice: by data source name, and with -k, which makes isql take a whole
    // connection string. That string holds semicolons and a space, hence shellQuote.
    for (const std::string& how : {std::string("VADIDIZU"), "-k " + shellQuote(pkConnectString())}) {
        int status = -1;
        // Batch mode (-b) leaves out prompts and banners, and stderr is merged in, so any stray
        // message breaks the exact comparison.
        std::string output = run("echo " + shellQuote(sql) + " | isql -b -d'|' " + how + " 2>&1", &status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output, expectedLines("|")) << how;
    }
}

TEST_F(Readers, PyodbcByDataSourceAndByConnectString) {
    const char* script = R"PY(
import json, sys, pyodbc
connection = pyodbc.connect(sys.argv[1])
cursor = connection.cursor()
rows = cursor.execute("SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM").fetchall()
keyed = cursor.execute("SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?", "Negócios", 2).fetchall()
print(json.dumps({"rows": [list(r) for r in rows], "types": [d[1].__name__ for d in cursor.description],
                  "keyed": [r[0] for r in keyed],
                  "tables": [t.table_name for t in cursor.tables(tableType="TABLE")]}, ensure_ascii=False))
)PY";
    fs::path scriptFile = TestSandbox::instance().root() / "reader.py";
    writeFile(scriptFile, script);
    // The expected JSON is assembled by hand with the ", " and ": " separators that json.dumps
    // uses by default. Only double quotes are escaped, which is enough because kRows has no
    // backslashes or control characters. ORDEM stays unquoted since it must come back as a number.
    std::string rows = "[";
    for (const auto& row : kRows) {
        std::string r = "[";
        for (size_t i = 0; i < 2; ++i) {
            std::string quoted;
            for (char c : row[i])
                quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
            r += "\"" + quoted + "\", ";
        }
        rows += (rows.size() > 1 ? ", " : "") + r + row[2] + "]";
    }
    rows += "]";
    for (const std::string& cs : {std::string("DSN=VADIDIZU"), pkConnectString()}) {
        int status = -1;
        // /usr/bin/python3 is the interpreter that has Debian's pyodbc.
        std::string output =
            run("/usr/bin/python3 " + shellQuote(scriptFile.string()) + " " + shellQuote(cs) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << output;
        // There is one type, not three, because cursor.description is read after the second query,
        // which selects CAMPO alone. That query asks for Negócios with ORDEM 2, hence Filial.
        EXPECT_EQ(output, "{\"rows\": " + rows +
                              ", \"types\": [\"str\"], \"keyed\": [\"Filial\"], \"tables\": "
                              "[\"VENDASPK\"]}\n")
            << cs;
    }
}

namespace {

// One report that every reader in clients/ prints, whatever its client.
std::string expectedReport(const std::vector<std::vector<std::string>>& rows) {
    std::string read;
    for (const auto& row : rows)
        read += (read.empty() ? "" : ", ") + row[0] + "|" + row[1] + "|" + row[2];
    return "tables: VENDASPK\n"
           "columns: TABELA, CAMPO, ORDEM\n"
           "described: TABELA 40, CAMPO 50, ORDEM 5\n"
           "row count: -1\n"
           "rows: " +
           read +
           "\n"
           "keyed: Filial\n"
           "keyed: ID\n";
}

} // namespace

// The family's programs, one client each: each connects by the data source and
// by the PK Connect String, lists the tables and the key table's columns, reads
// the rows in order with their description and row count, and runs a prepared
// query with a text and an integer parameter twice.
TEST_F(Readers, EveryClientReadsTheKeyTableAndRunsThePreparedQueryTwice) {
    const std::string clients = QDB_CLIENTS_DIR;
    // iODBC reads its own variables for the files unixODBC finds by ODBCSYSINI.
    const std::string iodbc =
        "SYSODBCINI=" + shellQuote(TestSandbox::instance().systemOdbcIni().string()) +
        " SYSODBCINSTINI=" + shellQuote((TestSandbox::instance().odbcDir() / "odbcinst.ini").string()) + " " +
        shellQuote(QDB_IODBC_READER);
    struct Client {
        const char* name;
        std::string command; // the connect argument follows
        std::vector<std::string> connectWith;
    };
    const std::vector<Client> cases = {
        // Without php.ini's other extensions: opcache's RTLD_DEEPBIND cannot load under the sanitizers.
        {"PHP odbc_*",
         "php -n -d extension=odbc " + shellQuote(clients + "/reader.php"),
         {"VADIDIZU", pkConnectString()}},
        // /usr/bin/python3 is the interpreter that has Debian's pyodbc.
        {"pyodbc", "/usr/bin/python3 " + shellQuote(clients + "/reader.py"), {"DSN=VADIDIZU", pkConnectString()}},
        {"Perl DBD::ODBC", "perl " + shellQuote(clients + "/reader.pl"), {"VADIDIZU", pkConnectString()}},
        // Qt makes "DSN=<name>" of anything without DRIVER=: the name, or a DRIVER= string.
        {"Qt QODBC",
         shellQuote(QDB_QODBC_READER),
         {"VADIDIZU", std::string("DRIVER={") + TestSandbox::kKeyDriver + "};DBQ=" + dir + "VADIDIZU.MDB"}},
        {"iODBC", iodbc, {"DSN=VADIDIZU", pkConnectString()}},
    };
    for (const auto& client : cases)
        for (const auto& target : client.connectWith) {
#ifdef __SANITIZE_ADDRESS__
            // PHP loads its extensions with RTLD_DEEPBIND, which the address
            // sanitizer's runtime refuses: the normal run reads with PHP.
            if (std::string(client.name).starts_with("PHP"))
                continue;
#endif
            int status = -1;
            std::string output = run(client.command + " " + shellQuote(target) + " 2>&1", &status);
            EXPECT_EQ(status, 0) << client.name << " with " << target << ":\n" << output;
            EXPECT_EQ(output, expectedReport(kRows)) << client.name << " with " << target;
        }
}
