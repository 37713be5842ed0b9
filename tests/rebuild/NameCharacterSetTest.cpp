// Non-ASCII table and column names whatever character set the source's
// connection is given: odbc-mariadb gives names in its connection's (CHARSET=
// in the connect string or the data source), and in latin1 its SQLPrimaryKeys
// finds no key for a name that its own SQLTables gave. Tables in latin1, in a
// database whose default is latin1, and in utf8mb4, read by every catalog
// method, give the same UTF-8 key table; a name a driver gives in another
// character set (Debian's SQLite driver gives the bytes as stored) fails the
// run, naming the table, by every method.
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/MariaServer.h"
#include "tests/support/TestSandbox.h"

#include <odbcinst.h>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Non-ASCII in the table's name, its columns' or both, and a table without a
// key; Ł, ĉ and ź are in no latin1 code page.
std::string schema(const std::string& tableCharset) {
    const char* tables[] = {
        "`ação` (`préço` INT, `código` INT, x TEXT, PRIMARY KEY (`código`, `préço`))",
        "pedidos (`número` INT, ano INT, PRIMARY KEY (ano, `número`))",
        "`preços` (id INT PRIMARY KEY)",
        "`Łódź` (`ĉefo` INT PRIMARY KEY, nome TEXT)",
        "plain (b INT, a INT, PRIMARY KEY (a, b))",
        "`sem_chave_ção` (`descrição` TEXT)",
    };
    std::string sql;
    for (const char* table : tables)
        sql += std::string("CREATE TABLE ") + table +
               (tableCharset.empty() ? "" : " CHARSET=" + tableCharset) + ";\n";
    return sql;
}

const std::vector<KeyRow> kKeys = {
    {"pedidos", "ano", 1}, {"pedidos", "número", 2}, {"plain", "a", 1},    {"plain", "b", 2},
    {"preços", "id", 1},   {"ação", "código", 1},    {"ação", "préço", 2}, {"Łódź", "ĉefo", 1},
};

// A system data source of odbc-mariadb, through unixODBC's own writers (which
// also clear its cache of odbc.ini).
void addMariaDbDataSource(const std::string& name, const std::string& database,
                          const std::string& charset) {
    ASSERT_TRUE(SQLSetConfigMode(ODBC_SYSTEM_DSN));
    ASSERT_TRUE(SQLWriteDSNToIni(name.c_str(), TestSandbox::kMariaDbDriver));
    const std::pair<const char*, std::string> entries[] = {
        {"SERVER", "127.0.0.1"}, {"PORT", std::to_string(MariaServer::port())},
        {"DATABASE", database},  {"USER", "root"},
        {"CHARSET", charset},
    };
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(SQLWritePrivateProfileString(name.c_str(), key, value.c_str(), "odbc.ini"));
    SQLSetConfigMode(ODBC_BOTH_DSN);
}

TEST(NameCharacterSet, EveryConnectionCharsetAndMethodGivesTheUtf8Keys) {
    RebuildFixture fx;
    const struct {
        const char* kind;
        std::string database;
    } databases[] = {
        {"tabelas latin1", MariaServer::createDatabase("cs_tabela")},
        {"banco latin1", MariaServer::createDatabase("cs_banco")},
        {"utf8mb4", MariaServer::createDatabase("cs_utf8mb4")},
    };
    MariaServer::sql(schema("latin1"), databases[0].database);
    MariaServer::sql("ALTER DATABASE `" + databases[1].database + "` CHARACTER SET latin1");
    MariaServer::sql(schema(""), databases[1].database);
    MariaServer::sql(schema("utf8mb4"), databases[2].database);
    for (const auto& database : databases)
        ASSERT_EQ(MariaServer::sql("SELECT DISTINCT LEFT(TABLE_COLLATION, 6) FROM "
                                   "information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                   database.database + "'"),
                  database.database == databases[2].database ? "utf8mb\n" : "latin1\n");
    for (const auto& database : databases) {
        addMariaDbDataSource("cs_latin1_" + database.database, database.database, "latin1");
        const std::string connectStrings[] = {
            MariaServer::connectString(database.database),
            MariaServer::connectString(database.database, "root", "CHARSET=latin1;"),
            MariaServer::connectString(database.database, "root", "charset=utf8;"),
            "DSN=cs_latin1_" + database.database,
        };
        for (const std::string& connectString : connectStrings) {
            SCOPED_TRACE(std::string(database.kind) + ": " + connectString);
            fx.registerSystem("Nomes", connectString, "", database.database);
            const RunOutcome run = expectSameRunEveryMethod(fx, "Nomes");
            EXPECT_TRUE(run.success);
            EXPECT_THAT(run.reports, IsEmpty());
            EXPECT_EQ(sorted(run.rows), sorted(kKeys));
            EXPECT_EQ(fx.keyRows("NOMESPK"), sorted(kKeys));
            // The catalogue connections are made the same way as the first.
            const RunOutcome parallel = rebuildWith(fx, "Nomes", 3);
            expectSameRun(run, parallel, "3 conexões");
            // The family's programs keep the connect string as it was written.
            EXPECT_EQ(fx.settings.GetSetting("Nomes", "Connect", "Connect String", ""),
                      connectString);
        }
    }
}

// Where the driver gives a name as bytes of another character set, no method
// stores it or leaves its table out: the run fails naming the table.
TEST(NameCharacterSet, NameThatIsNotUtf8FailsNamingTheTableByEveryMethod) {
    RebuildFixture fx;
    const struct {
        const char* system;
        std::vector<std::string> statements;
        std::string report;
    } cases[] = {
        {"Tabela",
         {"CREATE TABLE clientes (id INT PRIMARY KEY)",
          "CREATE TABLE \"a\xE7\xE3o\" (id INT PRIMARY KEY)"},
         "Não foi possível obter as Primary Keys da tabela a\\xE7\\xE3o do sistema Tabela\n\n"
         "O nome da tabela não é texto UTF-8: o driver do Banco de Dados origem o deu em outro "
         "conjunto de caracteres, e a tabela de Primary Keys guarda os nomes em UTF-8."},
        {"Coluna",
         {"CREATE TABLE clientes (id INT PRIMARY KEY)",
          "CREATE TABLE precos (\"pr\xE9\xE7o\" INT PRIMARY KEY)"},
         "Não foi possível obter as Primary Keys da tabela precos do sistema Coluna\n\n"
         "O nome da coluna pr\\xE9\\xE7o não é texto UTF-8: o driver do Banco de Dados origem o "
         "deu em outro conjunto de caracteres, e a tabela de Primary Keys guarda os nomes em "
         "UTF-8."},
        // A table without a key fails the same: an answer looked up by such a
        // name is not to be trusted (odbc-mariadb's, in latin1, was no key).
        {"SemChave",
         {"CREATE TABLE clientes (id INT PRIMARY KEY)", "CREATE TABLE \"n\xE3o\" (x INT)"},
         "Não foi possível obter as Primary Keys da tabela n\\xE3o do sistema SemChave\n\n"
         "O nome da tabela não é texto UTF-8: o driver do Banco de Dados origem o deu em outro "
         "conjunto de caracteres, e a tabela de Primary Keys guarda os nomes em UTF-8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        fx.registerSystem(c.system, sandboxSqliteSource(c.system, c.statements));
        const RunOutcome run = expectSameFailureEveryMethod(fx, c.system);
        EXPECT_FALSE(run.success);
        EXPECT_THAT(run.reports, ElementsAre(c.report));
    }
}

} // namespace
