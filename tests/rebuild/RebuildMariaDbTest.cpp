// The rebuild run against MariaDB through Debian's odbc-mariadb: keys of one to
// three columns declared out of column order, a table whose only key is a
// UNIQUE index on NOT NULL columns, two databases with same-named tables,
// quotes, mixed case and non-ASCII names. Each key table is compared with what
// information_schema says. The driver lists with the qualifier as a LIKE
// pattern, ignoring case, but looks keys up by exact name, and numbers KEY_SEQ
// by the column's place in the table.
#include "core/ErrorReporter.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/MariaServer.h"
#include "tests/support/TestSandbox.h"

#include <QString>

#include <sstream>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

std::string Upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

class RebuildMariaDb : public ::testing::Test {
protected:
    RebuildFixture fx;
    RecordingProgress progress;
    RecordingReporter reporter;
    // "_1" and "01" at the end: as a LIKE pattern the first name matches both.
    std::string vendas = MariaServer::createDatabase("vendas");
    std::string loja = MariaServer::createDatabase("loja") + "_1";
    std::string lojaLookalike = loja.substr(0, loja.size() - 2) + "01";
    // A user that sees only this test's databases, as the listing of all
    // databases would otherwise take every other test's too.
    std::string user;

    void SetUp() override {
        MariaServer::sql("CREATE DATABASE `" + loja + "`; CREATE DATABASE `" + lojaLookalike + "`");
        MariaServer::sql(kMariaDbVendasSchema, vendas);
        MariaServer::sql(kMariaDbLojaSchema, loja);
        MariaServer::sql("CREATE TABLE clientes (id INT PRIMARY KEY)", lojaLookalike);
        user = MariaServer::createUser({vendas, loja, lojaLookalike});
    }

    // The key columns information_schema gives for the databases: declared
    // primary keys, and the unique index on NOT NULL columns that MariaDB
    // promotes to the key of sem_pk.
    std::vector<KeyRow> informationSchema(const std::vector<std::string>& databases) {
        std::string in;
        for (const auto& database : databases)
            in += (in.empty() ? "'" : ", '") + database + "'";
        std::istringstream out(MariaServer::sql(
            "SELECT TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION FROM information_schema.KEY_COLUMN_USAGE"
            " WHERE TABLE_SCHEMA IN (" +
            in +
            ") AND (CONSTRAINT_NAME = 'PRIMARY'"
            " OR (TABLE_NAME = 'sem_pk' AND CONSTRAINT_NAME = 'uq'))"));
        std::vector<KeyRow> rows;
        std::string table, column, position;
        while (std::getline(out, table, '\t') && std::getline(out, column, '\t') &&
               std::getline(out, position))
            rows.emplace_back(table, column, std::stoi(position));
        return sorted(rows);
    }

    void rebuild(const std::string& system, bool nerix = false) {
        RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir, nerix);
        run.ExecutaAtualizacao();
    }
    std::string errorLog() const { return readFile(TestSandbox::instance().errorLog()); }
};

TEST_F(RebuildMariaDb, TheSchemaHasTheCasesItShould) {
    const auto rows = informationSchema({vendas});
    EXPECT_THAT(rows, ::testing::Contains(KeyRow{"itens", "a", 3}));
    EXPECT_THAT(rows, ::testing::Contains(KeyRow{"sem_pk", "z", 1}));
    EXPECT_THAT(rows, ::testing::Contains(KeyRow{"Negócios", "Código", 2}));
    EXPECT_EQ(rows.size(), 12u);
}

// Any spelling of the qualifier that lists the database's tables gives each
// table's key from where the listing found it, in key order.
TEST_F(RebuildMariaDb, QualifierAsNamedUpperCaseOrPatternGivesTheKeysInKeyOrder) {
    const std::string qualifiers[] = {vendas, Upper(vendas), "v%"};
    for (const auto& qualifier : qualifiers) {
        SCOPED_TRACE(qualifier);
        reporter.reports.clear();
        fx.registerSystem("Vendas", MariaServer::connectString(vendas, user), "", qualifier);
        fx.settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
        rebuild("Vendas");
        EXPECT_THAT(reporter.reports, ElementsAre());
        EXPECT_THAT(fx.keyRows("VENDASPK"), UnorderedElementsAreArray(informationSchema({vendas})));
        EXPECT_EQ(fx.pkConnectString("Vendas"), RebuildRun::PKConnectString(fx.keyDir));
    }
}

// "_" in the qualifier matches any character: the look-alike database is
// listed too. Each produto-like table gets its own database's key, once, and
// the run says where the same name was found.
TEST_F(RebuildMariaDb, QualifierWithUnderscoreTakesEachTablesKeyFromItsOwnDatabase) {
    fx.registerSystem("Loja", MariaServer::connectString(loja, user), "", loja);
    testing::internal::CaptureStderr();
    rebuild("Loja");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(fx.keyRows("LOJAPK"),
                UnorderedElementsAreArray(informationSchema({loja, lojaLookalike})));
    const std::string notice =
        "A tabela clientes foi encontrada em mais de um lugar: " + lojaLookalike + ", " + loja;
    EXPECT_THAT(err, HasSubstr(notice));
    EXPECT_THAT(errorLog(), HasSubstr(notice));
}

// With no qualifier the listing spans every database the user sees.
TEST_F(RebuildMariaDb, EmptyQualifierTakesEveryDatabaseAndSaysWhichNamesRepeat) {
    fx.registerSystem("Todos", MariaServer::connectString(vendas, user));
    testing::internal::CaptureStderr();
    rebuild("Todos");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(fx.keyRows("TODOSPK"),
                UnorderedElementsAreArray(informationSchema({vendas, loja, lojaLookalike})));
    // Said once for the name, with every database it is in; notas is in one only.
    const std::string notice =
        "A tabela clientes foi encontrada em mais de um lugar: " + lojaLookalike + ", " + loja +
        ", " + vendas;
    EXPECT_THAT(err, HasSubstr(notice));
    EXPECT_EQ(err.find("A tabela clientes"), err.rfind("A tabela clientes"));
    EXPECT_THAT(err, Not(HasSubstr("A tabela notas")));
    EXPECT_THAT(errorLog(), HasSubstr(notice));
}

// The Nerix pass merges same-named tables by design: no notice for a name
// that each pass finds in one place.
TEST_F(RebuildMariaDb, NerixPassInAnotherDatabaseAddsItsKeysWithoutNotice) {
    fx.registerSystem("Vendas", MariaServer::connectString(vendas, user), "", vendas);
    fx.registerSystem("Nerix", "nunca usado", "", loja);
    fx.settings.SaveSetting("Nerix", "Connect", "Table Qualifier", lojaLookalike);
    testing::internal::CaptureStderr();
    rebuild("Vendas", true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(fx.keyRows("VENDASPK"),
                UnorderedElementsAreArray(informationSchema({vendas, lojaLookalike})));
    EXPECT_THAT(err, Not(HasSubstr("mais de um lugar")));
}

// The driver refuses any owner; the box keeps its text, the driver's reason
// goes to the error log below it.
TEST_F(RebuildMariaDb, RefusedOwnerLogsTheDriversReason) {
    fx.registerSystem("Vendas", MariaServer::connectString(vendas, user), "dbo", vendas);
    fx.settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
    rebuild("Vendas");
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_THAT(reporter.reports[0],
                HasSubstr("Não foi possível obter as tabelas do sistema Vendas\n"));
    EXPECT_THAT(reporter.reports[0], HasSubstr("Schemas are not supported"));
    EXPECT_EQ(fx.pkConnectString("Vendas"), "anterior");
}

// Unique indexes of the key's columns in another order, beside a primary key
// or instead of one: the key table takes the key's own index (the primary
// key, or the unique index the server promoted, which InnoDB clusters the
// table by, whatever the names' order), and the check tells a key table
// written in the other index's order from it.
TEST_F(RebuildMariaDb, TheKeysOwnIndexGivesTheOrderBesideAnotherUniqueIndex) {
    const std::string ordem = MariaServer::createDatabase("ordem");
    MariaServer::sql(R"sql(
CREATE TABLE promovido (a INT NOT NULL, b INT NOT NULL, UNIQUE KEY z_ba (b, a), UNIQUE KEY a_ab (a, b));
CREATE TABLE promovido_ab (a INT NOT NULL, b INT NOT NULL, UNIQUE KEY a_ab (a, b), UNIQUE KEY z_ba (b, a));
CREATE TABLE declarado (a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (b, a), UNIQUE KEY a_ab (a, b));
)sql",
                     ordem);
    std::istringstream clustered(MariaServer::sql(
        "SELECT SUBSTRING_INDEX(t.NAME, '/', -1), f.NAME, f.POS + 1"
        " FROM information_schema.INNODB_SYS_TABLES t"
        " JOIN information_schema.INNODB_SYS_INDEXES i ON i.TABLE_ID = t.TABLE_ID AND i.TYPE = 3"
        " JOIN information_schema.INNODB_SYS_FIELDS f ON f.INDEX_ID = i.INDEX_ID"
        " WHERE t.NAME LIKE '" +
        ordem + "/%'"));
    std::vector<KeyRow> server;
    std::string table, column, position;
    while (std::getline(clustered, table, '\t') && std::getline(clustered, column, '\t') &&
           std::getline(clustered, position))
        server.emplace_back(table, column, std::stoi(position));
    ASSERT_THAT(server, ::testing::Contains(KeyRow{"promovido", "b", 1}));
    ASSERT_THAT(server, ::testing::Contains(KeyRow{"promovido_ab", "a", 1}));

    fx.registerSystem("Ordem", MariaServer::connectString(ordem), "", ordem);
    testing::internal::CaptureStderr();
    rebuild("Ordem");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(err, Not(HasSubstr("A ordem das colunas")));
    EXPECT_THAT(fx.keyRows("ORDEMPK"), UnorderedElementsAreArray(server));
    const auto check = [&] {
        return CheckKeyTable(fx.settings, reporter, progress, "Ordem", fx.keyDir, false);
    };
    EXPECT_EQ(check().status, KeyTableCheckResult::Current);

    fx.keyExec("DROP TABLE ORDEMPK");
    fx.keyExec("CREATE TABLE ORDEMPK (TABELA CHAR(40) NOT NULL, CAMPO CHAR(50) NOT NULL, "
               "ORDEM SHORT NOT NULL)");
    for (const char* row : {"'promovido', 'a', 1", "'promovido', 'b', 2", "'promovido_ab', 'a', 1",
                            "'promovido_ab', 'b', 2", "'declarado', 'b', 1", "'declarado', 'a', 2"})
        fx.keyExec(std::string("INSERT INTO ORDEMPK VALUES (") + row + ")");
    const KeyTableCheckResult result = check();
    EXPECT_EQ(result.status, KeyTableCheckResult::Drift);
    EXPECT_THAT(result.drift.changed,
                ElementsAre(KeyChange{"promovido", {{"a", 1}, {"b", 2}}, {{"b", 1}, {"a", 2}}}));
}

} // namespace
