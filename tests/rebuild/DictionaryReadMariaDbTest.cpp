// The keys read from information_schema (STATISTICS and COLUMNS, joined here)
// in one query per pass against the keys read table by table through
// odbc-mariadb: the same key table, progress, notices and messages, database by
// database, with the Nerix pass and the check; and the key the server promotes
// when a table has no primary key, in its index's order.
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/MariaServer.h"

#include <QString>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Beside the rebuild tests' database vendas: a table whose NOT NULL unique
// index is promoted beside one with a nullable column, names with "%", "_"
// and blanks, mixed case, a partitioned table.
constexpr char kMoreVendas[] = R"sql(
CREATE TABLE anulavel (x INT, a INT NOT NULL, b INT NULL, c INT NOT NULL,
                       UNIQUE KEY a1 (a, b), UNIQUE KEY a2 (c));
CREATE TABLE `100% _a b` (`c%` INT, `d_ e` INT, PRIMARY KEY (`d_ e`, `c%`));
CREATE TABLE MixedCase (b INT, a INT, PRIMARY KEY (a, b));
CREATE TABLE particionada (a INT, b INT, PRIMARY KEY (b, a)) PARTITION BY HASH (b) PARTITIONS 2;
)sql";

class DictionaryReadMariaDb : public ::testing::Test {
protected:
    RebuildFixture fx;
    std::string vendas = MariaServer::createDatabase("dvendas");
    std::string loja = MariaServer::createDatabase("dloja");
    std::string user;

    void SetUp() override {
        MariaServer::sql(kMariaDbVendasSchema, vendas);
        MariaServer::sql(kMoreVendas, vendas);
        MariaServer::sql(kMariaDbLojaSchema, loja);
        user = MariaServer::createUser({vendas, loja});
    }
    void registerSystem(const std::string& system, const std::string& qualifier) {
        fx.registerSystem(system, MariaServer::connectString(vendas, user), "", qualifier);
    }
};

TEST_F(DictionaryReadMariaDb, EveryDatabaseAndPassGivesThePerTableRun) {
    fx.registerSystem("Nerix", "nunca usado", "", loja);
    const struct {
        const char* system;
        std::string qualifier;
        bool nerix;
    } cases[] = {
        {"Vendas", vendas, false},
        {"Maiusculas", QString::fromStdString(vendas).toUpper().toStdString(), false},
        {"Todos", "", false},
        {"ComNerix", vendas, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        registerSystem(c.system, c.qualifier);
        const RunOutcome run = expectSameRunEveryMethod(fx, c.system, c.nerix);
        EXPECT_TRUE(run.success);
        EXPECT_THAT(run.reports, IsEmpty());
    }
}

// Without a primary key the server promotes the first UNIQUE index of NOT NULL
// columns in its own order (the one declared first here), not the first by name.
TEST_F(DictionaryReadMariaDb, PromotedKeyInTheServersOrderAndTheIndexsOrder) {
    const std::string promovida = MariaServer::createDatabase("dpromovida");
    MariaServer::sql("CREATE TABLE promovida (x INT, b INT NOT NULL, a INT NOT NULL,"
                     " UNIQUE KEY z_ba (b, a), UNIQUE KEY a_ab (a, b));"
                     " CREATE TABLE comprimida (t TEXT NOT NULL, n INT NOT NULL,"
                     " UNIQUE KEY (t), UNIQUE KEY (n))",
                     promovida);
    fx.registerSystem("Promovida", MariaServer::connectString(promovida), "", promovida);
    const RunOutcome run = rebuildWith(fx, "Promovida", 1, false, {}, CatalogMethod::Dictionary);
    EXPECT_TRUE(run.success);
    EXPECT_THAT(run.rows, ElementsAre(KeyRow{"comprimida", "n", 1}, KeyRow{"promovida", "b", 1},
                                      KeyRow{"promovida", "a", 2}));
}

// information_schema matches names without regard to case; the key is joined
// here by the exact name. (The driver lists such names in no fixed order from
// run to run, so the rows are compared sorted.)
TEST_F(DictionaryReadMariaDb, NamesDifferingOnlyInCaseGetTheirOwnKeys) {
    const std::string caixa = MariaServer::createDatabase("dcaixa");
    MariaServer::sql("CREATE TABLE MixedCase (b INT, a INT, PRIMARY KEY (a, b));"
                     " CREATE TABLE mixedcase (z INT PRIMARY KEY)",
                     caixa);
    fx.registerSystem("Caixa", MariaServer::connectString(caixa), "", caixa);
    const std::vector<KeyRow> expected = {
        {"MixedCase", "a", 1}, {"MixedCase", "b", 2}, {"mixedcase", "z", 1}};
    for (const CatalogMethod method : {CatalogMethod::PerTable, CatalogMethod::Dictionary}) {
        SCOPED_TRACE(CatalogMethodName(method));
        const RunOutcome run = rebuildWith(fx, "Caixa", 1, false, {}, method);
        EXPECT_TRUE(run.success);
        EXPECT_EQ(sorted(run.rows), expected);
    }
}

TEST_F(DictionaryReadMariaDb, NameOverTheKeyTablesWidthFailsTheSameWay) {
    MariaServer::sql(
        "CREATE TABLE uma_tabela_de_nome_longo_demais_para_tabela (id INT PRIMARY KEY)", loja);
    fx.registerSystem("Largo", MariaServer::connectString(loja, user), "", loja);
    const RunOutcome run = expectSameFailureEveryMethod(fx, "Largo");
    EXPECT_THAT(run.reports,
                ElementsAre(StartsWith(
                    "Não foi possível obter as Primary Keys da tabela "
                    "uma_tabela_de_nome_longo_demais_para_tabela do sistema Largo\n\n")));
}

} // namespace
