// The keys read from SQLite's own tables (pragma_table_info) in one query per
// pass against the keys read table by table through Debian's SQLite driver:
// the same key table, progress, notices and messages; the driver's UNIQUE
// constraints given as a key mended on both; an engine without a known
// dictionary read per table under auto and refused under dictionary.
#include "keydb/KeyDatabase.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Keys declared out of column order (also WITHOUT ROWID), quotes, "%", "_",
// blanks, mixed case and non-ASCII names, a table without a key, views, and
// tables whose only UNIQUE constraints the driver reports as their key.
const std::vector<std::string> kSource = {
    "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT)",
    "CREATE TABLE itens (c INT, a INT, b INT, x TEXT, PRIMARY KEY (b, c, a))",
    "CREATE TABLE historico (msg TEXT)",
    "CREATE TABLE \"O'Brien Mixed\" (\"Col'Q\" INT PRIMARY KEY)",
    "CREATE TABLE \"Negócios\" (\"Código\" INT, \"Ano\" INT, PRIMARY KEY (\"Ano\", \"Código\"))",
    "CREATE TABLE \"100% _a b\" (\"c%\" INT, \"d_ e\" INT, PRIMARY KEY (\"d_ e\", \"c%\"))",
    "CREATE TABLE SemRowid (b TEXT, a TEXT, PRIMARY KEY (a, b)) WITHOUT ROWID",
    "CREATE TABLE unicos (x INT NOT NULL, y INT NOT NULL, UNIQUE (y, x))",
    "CREATE TABLE dois_unicos (x INT, y INT, UNIQUE (x), UNIQUE (y))",
    "CREATE VIEW v_clientes AS SELECT * FROM clientes",
};

class DictionaryReadSqlite : public ::testing::Test {
protected:
    RebuildFixture fx;
};

TEST_F(DictionaryReadSqlite, TheSourceAndTheNerixPassGiveThePerTableRun) {
    const std::string source = sandboxSqliteSource("dicionario", kSource);
    fx.registerSystem("Vendas", source);
    fx.registerSystem("Nerix", "nunca usado");
    for (const bool nerix : {false, true}) {
        SCOPED_TRACE(nerix ? "Nerix" : "one pass");
        const RunOutcome run = expectSameRunEveryMethod(fx, "Vendas", nerix);
        EXPECT_TRUE(run.success);
        EXPECT_THAT(run.notices, IsEmpty());
        for (const KeyRow& row : run.rows)
            EXPECT_THAT(std::get<0>(row), ::testing::Not(::testing::EndsWith("unicos")));
    }
}

// The key's own order, also where another unique index holds its columns in
// another order.
TEST_F(DictionaryReadSqlite, KeyOrderIsTheDeclaredOne) {
    fx.registerSystem(
        "Ordem",
        sandboxSqliteSource("ordem", {"CREATE TABLE ordem (a INT, b INT, PRIMARY KEY (b, a))",
                                      "CREATE UNIQUE INDEX ordem_ab ON ordem (a, b)",
                                      "CREATE TABLE SemRowid (b TEXT, a TEXT, c TEXT,"
                                      " PRIMARY KEY (c, a, b)) WITHOUT ROWID"}));
    const RunOutcome run = rebuildWith(fx, "Ordem", 1, false, {}, CatalogMethod::Dictionary);
    EXPECT_TRUE(run.success);
    EXPECT_THAT(run.rows, ElementsAre(KeyRow{"ordem", "b", 1}, KeyRow{"ordem", "a", 2},
                                      KeyRow{"SemRowid", "c", 1}, KeyRow{"SemRowid", "a", 2},
                                      KeyRow{"SemRowid", "b", 3}));
}

TEST_F(DictionaryReadSqlite, NameOverTheKeyTablesWidthFailsTheSameWay) {
    fx.registerSystem(
        "Longo", sandboxSqliteSource("longo", sixTablesWithFifth("t5_" + std::string(40, 'x'))));
    expectSameFailureEveryMethod(fx, "Longo");
}

// The key database driver as a source: its engine has no dictionary known
// here. Auto reads it per table without a word; dictionary refuses to run.
TEST_F(DictionaryReadSqlite, UnknownEngineReadsPerTableUnderAutoAndFailsUnderDictionary) {
    RebuildFixture source(false);
    source.keyDir = TestSandbox::instance().makeDir("outra").string() + "/";
    ASSERT_TRUE(CreateAccessDatabase(source.keyFile()));
    fx.registerSystem("Outra", std::string("DRIVER={") + TestSandbox::kKeyDriver +
                                   "};DBQ=" + source.keyFile());
    source.keyExec("CREATE TABLE fonte (codigo SHORT NOT NULL)");

    const RunOutcome automatic = rebuildWith(fx, "Outra", 1, false, {}, CatalogMethod::Auto);
    const RunOutcome perTable = rebuildWith(fx, "Outra", 1, false, {}, CatalogMethod::PerTable);
    ASSERT_TRUE(perTable.success) << ::testing::PrintToString(perTable.reports);
    expectSameRun(perTable, automatic, "auto");

    fx.settings.SaveSetting("Outra", "Connect", "PK Connect String", "anterior");
    const RunOutcome dictionary = rebuildWith(fx, "Outra", 1, false, {}, CatalogMethod::Dictionary);
    EXPECT_THAT(dictionary.reports,
                ElementsAre("Não foi possível obter as Primary Keys do sistema Outra\n\n"
                            "O dicionário do Banco de Dados origem (ACCESS) não é conhecido: use "
                            "o método de catálogo auto ou per-table."));
    EXPECT_EQ(dictionary.pkConnectString, "anterior");
}

} // namespace
