// The rebuild run against PostgreSQL through Debian's psqlodbc: keys of one to
// three columns declared out of column order, tables without keys, views, a
// second schema, names with quotes, mixed case and non-ASCII letters.
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSandbox.h"

#include <fstream>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using E = ProgressEvent;

namespace {

const std::vector<KeyRow> kPublicRows = {
    {"Negócios", "Ano", 1}, {"Negócios", "Código", 2}, {"O'Brien Mixed", "Col'Q", 1},
    {"clientes", "id", 1},  {"itens", "b", 1},         {"itens", "c", 2},
    {"itens", "a", 3},      {"pedidos", "ano", 1},     {"pedidos", "numero", 2},
};
const std::vector<KeyRow> kVendasRows = {
    {"clientes", "cpf", 1}, {"notas", "numero", 1}, {"notas", "serie", 2}};

std::vector<KeyRow> joined(std::vector<KeyRow> a, const std::vector<KeyRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RebuildPostgres : public ::testing::Test {
protected:
    RebuildFixture fx;
    RecordingProgress progress;
    RecordingReporter reporter;
    std::string database = PgServer::createDatabase("rebuild");

    void SetUp() override { PgServer::psql(database, kPostgresSourceSchema); }

    void rebuild(const std::string& system, bool nerix = false,
                 CatalogMethod method = CatalogMethod::Auto) {
        RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir, nerix);
        run.setCatalogMethod(method);
        run.ExecutaAtualizacao();
    }
};

TEST_F(RebuildPostgres, OwnerSettingRestrictsTheTablesAndTheirKeys) {
    const std::pair<const char*, std::vector<KeyRow>> cases[] = {{"public", kPublicRows},
                                                                 {"vendas", kVendasRows}};
    for (const auto& [owner, rows] : cases) {
        fx.registerSystem("Vendas", PgServer::connectString(database), owner);
        rebuild("Vendas");
        EXPECT_THAT(reporter.reports, ElementsAre()) << owner;
        EXPECT_THAT(fx.keyRows("VENDASPK"), UnorderedElementsAreArray(rows)) << owner;
        EXPECT_EQ(fx.pkConnectString("Vendas"), RebuildRun::PKConnectString(fx.keyDir));
    }
}

// With no owner the listing spans both schemas; each table's key is looked up
// in its own schema, so vendas.notas gets its key and each clientes its own.
TEST_F(RebuildPostgres, EmptyOwnerTakesEachTablesKeyFromItsOwnSchema) {
    fx.registerSystem("Todos", PgServer::connectString(database));
    rebuild("Todos");
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(fx.keyRows("TODOSPK"), UnorderedElementsAreArray(joined(kPublicRows, kVendasRows)));
}

TEST_F(RebuildPostgres, NerixPassAddsItsTablesToTheSameKeyTable) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "public");
    fx.registerSystem("Nerix", "nunca usado", "vendas");
    rebuild("Vendas", true);
    EXPECT_THAT(reporter.reports, ElementsAre());
    // clientes is in both passes: rows from both.
    EXPECT_THAT(fx.keyRows("VENDASPK"),
                UnorderedElementsAreArray(joined(kPublicRows, kVendasRows)));

    const auto& ev = progress.events;
    auto title =
        std::find(ev.begin(), ev.end(), E{E::Title, "Processando Primary Keys do sistema Nerix"});
    ASSERT_NE(title, ev.end());
    EXPECT_EQ(*(title - 2), (E{E::Progress, "", 100}));
    EXPECT_EQ(*(title + 1), (E{E::Progress, "", 10}));
    EXPECT_EQ(*(title + 2), (E{E::Message, "Obtendo Primary Keys da Tabela clientes"}));
    EXPECT_EQ(*(title + 4), (E{E::Progress, "", 55}));
    EXPECT_EQ(*(title + 5), (E{E::Message, "Obtendo Primary Keys da Tabela notas"}));
}

TEST_F(RebuildPostgres, NerixPassWithoutTablesNamesTheChosenSystem) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "public");
    fx.registerSystem("Nerix", "nunca usado", "nao_existe");
    const auto before = fx.seedEarlierRun("Vendas");
    rebuild("Vendas", true);
    EXPECT_THAT(reporter.reports,
                ElementsAre(testing::StartsWith("Não foi possível obter as tabelas do sistema "
                                                "Vendas\na origem não listou nenhuma tabela")));
    // The first pass's rows land only with the second's.
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
    EXPECT_EQ(fx.pkConnectString("Vendas"), "anterior");
}

TEST_F(RebuildPostgres, UnreachableDatabaseReleasesTheKeyDatabaseConnection) {
    fx.registerSystem("Vendas", PgServer::connectString("nao_existe_" + database), "public");
    RebuildRun run(fx.settings, reporter, progress, "Vendas", fx.keyDir);
    run.ExecutaAtualizacao();
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_THAT(reporter.reports[0],
                StartsWith("Não foi possível conectar com o sistema Origem\n"));
    EXPECT_THAT(reporter.reports[0], HasSubstr("does not exist"));
    EXPECT_FALSE(run.ConnectedToMDB());
    EXPECT_FALSE(fx.keyTableExists("VENDASPK"));
    EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
}

// psqlodbc fetching row by row (UseDeclareFetch=1;Fetch=1), and the server
// session ended in the middle of a run reading table by table: the key query
// of the next table fails.
TEST_F(RebuildPostgres, SessionEndedMidRunKeepsThePreviousTable) {
    fx.registerSystem("Vendas", PgServer::connectString(database, "UseDeclareFetch=1;Fetch=1;"),
                      "public");
    const auto before = fx.seedEarlierRun("Vendas");
    progress.onYield = [&] {
        if (progress.lastMessage() == "Obtendo Primary Keys da Tabela itens")
            PgServer::psql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE datname = '" +
                                           database + "'");
    };
    rebuild("Vendas", false, CatalogMethod::PerTable);
    ASSERT_EQ(reporter.reports.size(), 1u);
    const std::string head =
        "Não foi possível obter as Primary Keys da tabela itens do sistema Vendas\n\n";
    EXPECT_THAT(reporter.reports[0], StartsWith(head));
    EXPECT_GT(reporter.reports[0].size(), head.size());
    EXPECT_EQ(fx.pkConnectString("Vendas"), "anterior");
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
}

// A settings store failure unwinds the run (the program then ends with its
// message): the source connection is still closed on the way out.
TEST_F(RebuildPostgres, SettingsFailureMidRunStillClosesTheConnections) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "public");
    progress.onYield = [&] {
        if (progress.lastMessage() == "Obtendo Primary Keys da Tabela pedidos") {
            std::ofstream(TestSandbox::instance().settingsFile(), std::ios::app) << "[quebrado\n";
        }
    };
    // The key table stands by then: the run says so, and that its PK Connect String is not stored.
    EXPECT_NO_THROW(rebuild("Vendas"));
    EXPECT_THAT(
        reporter.reports,
        ElementsAre(AllOf(StartsWith("A tabela VENDASPK foi substituída no VADIDIZU.MDB, mas "
                                     "não foi possível gravar a PK Connect String do "
                                     "sistema Vendas\n"),
                          HasSubstr("inválido na linha"))));
    EXPECT_EQ(PgServer::openConnections(database), 0);
}

} // namespace
