// The keys read from pg_catalog in one query per pass against the keys read
// table by table through psqlodbc: the same key table, progress, notices and
// messages, schema by schema, with the Nerix pass and the check; psqlodbc's
// "<table>_pkey" answer for a table without a key mended on both; a dictionary
// the role may not read falls back (auto) or fails (dictionary).
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/PgServer.h"

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Beside the rebuild tests' schema: names with "%", "_" and blanks, two names
// that differ only in case, a key in neither the table's column order nor name
// order (over a dropped column and one added later), a partitioned table and its partition, a table
// inheriting a keyed one, and psqlodbc's "_pkey" cases in schema legado: a
// renamed table's key index left under the old name, a plain index named
// t_pkey, and a materialized view (listed) with a unique index named mv_pkey.
constexpr char kMoreSchema[] = R"sql(
CREATE TABLE public."100% _a b" ("c%" int, "d_ e" int, PRIMARY KEY ("d_ e", "c%"));
CREATE TABLE public."MixedCase" (b int, a int, PRIMARY KEY (a, b));
CREATE TABLE public.mixedcase (z int PRIMARY KEY);
CREATE TABLE public.lotes (b int, x int, c int, a int);
ALTER TABLE public.lotes DROP COLUMN x;
ALTER TABLE public.lotes ADD COLUMN d int;
ALTER TABLE public.lotes ADD PRIMARY KEY (c, d, a);
CREATE TABLE public.medicoes (dia date, sensor int, valor int, PRIMARY KEY (sensor, dia))
    PARTITION BY RANGE (dia);
CREATE TABLE public.medicoes_2026 PARTITION OF public.medicoes
    FOR VALUES FROM ('2026-01-01') TO ('2027-01-01');
CREATE TABLE public.pessoas (nome text, id int PRIMARY KEY);
CREATE TABLE public.funcionarios (salario int) INHERITS (public.pessoas);
CREATE SCHEMA legado;
CREATE TABLE legado.pedidos (filial int, numero int, PRIMARY KEY (filial, numero));
ALTER TABLE legado.pedidos RENAME TO pedidos_2019;
CREATE TABLE legado.pedidos (id int, descricao text);
CREATE TABLE legado.t (x int, y int);
CREATE INDEX t_pkey ON legado.t (y);
CREATE MATERIALIZED VIEW legado.mv AS SELECT 1 AS a;
CREATE UNIQUE INDEX mv_pkey ON legado.mv (a);
)sql";

class DictionaryReadPostgres : public ::testing::Test {
protected:
    RebuildFixture fx;
    std::string database = PgServer::createDatabase("dictionary");

    void SetUp() override {
        PgServer::psql(database, kPostgresSourceSchema);
        PgServer::psql(database, kMoreSchema);
    }
};

TEST_F(DictionaryReadPostgres, EverySchemaAndPassGivesThePerTableRun) {
    fx.registerSystem("Nerix", "nunca usado", "vendas");
    const struct {
        const char* system;
        const char* owner;
        bool nerix;
    } cases[] = {
        {"Todos", "", false},    {"Publico", "public", false}, {"Legado", "legado", false},
        {"Padrao", "v%", false}, {"ComNerix", "public", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        fx.registerSystem(c.system, PgServer::connectString(database), c.owner);
        const RunOutcome run = expectSameRunEveryMethod(fx, c.system, c.nerix);
        EXPECT_TRUE(run.success);
        EXPECT_THAT(run.reports, IsEmpty());
    }
}

TEST_F(DictionaryReadPostgres, KeysOfPartitionsInheritorsAndNamesAsDeclared) {
    fx.registerSystem("Publico", PgServer::connectString(database), "public");
    const RunOutcome run = rebuildWith(fx, "Publico", 1, false, {}, CatalogMethod::Dictionary);
    ASSERT_TRUE(run.success) << ::testing::PrintToString(run.reports);
    for (const KeyRow& row : std::vector<KeyRow>{{"100% _a b", "d_ e", 1},
                                                 {"100% _a b", "c%", 2},
                                                 {"MixedCase", "a", 1},
                                                 {"MixedCase", "b", 2},
                                                 {"mixedcase", "z", 1},
                                                 {"lotes", "c", 1},
                                                 {"lotes", "d", 2},
                                                 {"lotes", "a", 3},
                                                 {"medicoes", "sensor", 1},
                                                 {"medicoes", "dia", 2},
                                                 {"medicoes_2026", "sensor", 1},
                                                 {"medicoes_2026", "dia", 2},
                                                 {"pessoas", "id", 1}})
        EXPECT_THAT(run.rows, ::testing::Contains(row));
    for (const KeyRow& row : run.rows)
        EXPECT_NE(std::get<0>(row), "funcionarios"); // a key is not inherited
}

// A table without a primary key has none, whatever index bears its name's
// "_pkey"; the renamed table keeps its own.
TEST_F(DictionaryReadPostgres, PkeyNamedIndexesAreNoKeyEitherWay) {
    fx.registerSystem("Legado", PgServer::connectString(database), "legado");
    for (const CatalogMethod method : {CatalogMethod::PerTable, CatalogMethod::Dictionary}) {
        SCOPED_TRACE(CatalogMethodName(method));
        const RunOutcome run = rebuildWith(fx, "Legado", 1, false, {}, method);
        EXPECT_TRUE(run.success);
        EXPECT_THAT(run.rows, ElementsAre(KeyRow{"pedidos_2019", "filial", 1},
                                          KeyRow{"pedidos_2019", "numero", 2}));
        EXPECT_THAT(run.notices, IsEmpty());
    }
}

// A name too long for TABELA is refused when the rows are written, the same
// way whichever way they were read.
TEST_F(DictionaryReadPostgres, NameOverTheKeyTablesWidthFailsTheSameWay) {
    PgServer::psql(database, "CREATE SCHEMA largo;"
                             " CREATE TABLE largo.curta (id int PRIMARY KEY);"
                             " CREATE TABLE largo.uma_tabela_de_nome_longo_demais_para_tabela"
                             " (id int PRIMARY KEY);");
    fx.registerSystem("Largo", PgServer::connectString(database), "largo");
    const RunOutcome run = expectSameFailureEveryMethod(fx, "Largo");
    EXPECT_THAT(run.reports,
                ElementsAre(StartsWith(
                    "Não foi possível obter as Primary Keys da tabela "
                    "uma_tabela_de_nome_longo_demais_para_tabela do sistema Largo\n\n")));
}

// A role that may not read pg_constraint: auto says so once and reads table
// by table (both passes); dictionary fails with the server's reason and
// replaces nothing.
TEST_F(DictionaryReadPostgres, UnreadableDictionaryFallsBackUnderAutoAndFailsUnderDictionary) {
    const std::string role = database + "_leitor";
    PgServer::psql(database, "CREATE ROLE " + role +
                                 " LOGIN; REVOKE SELECT ON pg_catalog.pg_constraint FROM PUBLIC");
    const std::string connectString = PgServer::connectStringAs(role, database);
    fx.registerSystem("Vendas", connectString, "public");
    fx.registerSystem("Nerix", "nunca usado", "legado");
    const auto before = fx.seedEarlierRun("Vendas");

    const RunOutcome dictionary = rebuildWith(fx, "Vendas", 1, true, {}, CatalogMethod::Dictionary);
    ASSERT_EQ(dictionary.reports.size(), 1u);
    EXPECT_THAT(dictionary.reports[0],
                StartsWith("Não foi possível obter as Primary Keys do sistema Vendas\n\n"));
    EXPECT_THAT(dictionary.reports[0], HasSubstr("permission denied"));
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
    EXPECT_EQ(fx.pkConnectString("Vendas"), "anterior");

    const RunOutcome automatic = rebuildWith(fx, "Vendas", 4, true, {}, CatalogMethod::Auto);
    ASSERT_EQ(automatic.notices.size(), 1u);
    // The server's words on a line of their own, after the sentence.
    EXPECT_THAT(automatic.notices[0],
                StartsWith("As Primary Keys não puderam ser lidas do dicionário do Banco de Dados "
                           "origem; são lidas tabela a tabela.\n"));
    EXPECT_THAT(automatic.notices[0], HasSubstr("permission denied"));
    RunOutcome perTable = rebuildWith(fx, "Vendas", 4, true, {}, CatalogMethod::PerTable);
    EXPECT_TRUE(perTable.success);
    perTable.notices.insert(perTable.notices.begin(), automatic.notices[0]);
    expectSameRun(perTable, automatic, "auto");
    PgServer::psql(database, "GRANT SELECT ON pg_catalog.pg_constraint TO PUBLIC");
    PgServer::psql("postgres", "DROP ROLE " + role);
}

// A role that may not read pg_index: the tables with a key cannot be told
// from psqlodbc's "_pkey" answers, and the notice says so with the server's
// words on a line of their own.
TEST_F(DictionaryReadPostgres, UnreadableIndexListIsNoticedWithTheServersWordsBelow) {
    const std::string role = database + "_sem_indices";
    PgServer::psql(database, "CREATE ROLE " + role +
                                 " LOGIN; REVOKE SELECT ON pg_catalog.pg_index FROM PUBLIC");
    const std::string connectString = PgServer::connectStringAs(role, database);
    fx.registerSystem("Vendas", connectString, "public");

    const RunOutcome run = rebuildWith(fx, "Vendas", 1, false, {}, CatalogMethod::PerTable);
    ASSERT_FALSE(run.notices.empty());
    const std::string sentence = "Não foi possível confirmar quais tabelas têm Primary Key; as "
                                 "chaves são gravadas como o driver as informa.\n";
    EXPECT_THAT(run.notices[0], StartsWith(sentence));
    EXPECT_THAT(run.notices[0].substr(sentence.size()), HasSubstr("permission denied"));
    PgServer::psql(database, "GRANT SELECT ON pg_catalog.pg_index TO PUBLIC");
    PgServer::psql("postgres", "DROP ROLE " + role);
}

} // namespace
