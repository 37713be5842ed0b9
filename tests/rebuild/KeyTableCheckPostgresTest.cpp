// The check reads a PostgreSQL catalogue as the rebuild reads it: after a
// rebuild the key table is current, whatever the owner setting or the Nerix
// pass, with quoted, mixed-case and non-ASCII names; a failure says what the
// rebuild says.
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/PgServer.h"

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Key columns are declared out of column order on purpose: itens lists c, a, b but its key is (b,
// c, a), so b must come back as position 1. historico has no key and adds nothing to a count. Both
// schemas have a clientes, with different key columns.
constexpr char kSchema[] = R"sql(
CREATE SCHEMA vendas;
CREATE TABLE public.clientes (id int PRIMARY KEY, nome text);
CREATE TABLE public.itens (c int, a int, b int, x text, PRIMARY KEY (b, c, a));
CREATE TABLE public.historico (msg text);
CREATE TABLE public."O'Brien Mixed" ("Col'Q" int PRIMARY KEY);
CREATE TABLE public."Negócios" ("Código" int, "Ano" int, PRIMARY KEY ("Ano", "Código"));
CREATE TABLE vendas.notas (serie int, numero int, PRIMARY KEY (numero, serie));
CREATE TABLE vendas.clientes (cpf text PRIMARY KEY);
)sql";

class KeyTableCheckPostgres : public ::testing::Test {
protected:
    RebuildFixture fx;
    RecordingProgress progress;
    RecordingReporter reporter;
    std::string database = PgServer::createDatabase("check");

    void SetUp() override { PgServer::psql(database, kSchema); }

    // A failed run shows as false here, its message in the shared reporter.
    bool rebuild(const std::string& system, bool nerix) {
        RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir, nerix);
        run.ExecutaAtualizacao();
        return run.Sucesso();
    }
    // Takes the same settings, key directory and reporter as rebuild(), so the two can differ only
    // in the flag or in what a test registers between them.
    KeyTableCheckResult check(const std::string& system, bool nerix) {
        return CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, nerix);
    }
};

TEST_F(KeyTableCheckPostgres, CurrentAfterARebuildWhateverThePasses) {
    // Only the owner matters here: the Nerix pass reads schema vendas over the connection of the
    // system being rebuilt, so this connect string need not be valid.
    fx.registerSystem("Nerix", "nunca usado", "vendas");
    const struct {
        const char* owner;
        bool nerix;
        // Counted by table name: public has 4 with a key and vendas 2, but both together give 5,
        // not 6, as clientes is one name.
        std::size_t tables;
    } cases[] = {{"public", false, 4}, {"vendas", false, 2}, {"", false, 5}, {"public", true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + (c.nerix ? " + Nerix" : ""));
        fx.registerSystem("Vendas", PgServer::connectString(database), c.owner);
        // Stops here on failure, as the check would otherwise compare with the key table of the
        // case before.
        ASSERT_TRUE(rebuild("Vendas", c.nerix));
        const KeyTableCheckResult result = check("Vendas", c.nerix);
        EXPECT_EQ(result.status, KeyTableCheckResult::Current);
        EXPECT_EQ(result.tablesWithKey, c.tables);
        EXPECT_THAT(reporter.reports, IsEmpty());
    }
    // Without the pass the rebuild had, the Nerix tables are extra; the
    // clientes of both schemas share their rows, so its key differs.
    const KeyTableCheckResult result = check("Vendas", false);
    // Relies on the last case above being public with Nerix, whose key table is still in place.
    EXPECT_EQ(result.status, KeyTableCheckResult::Drift);
    EXPECT_THAT(result.drift.onlyInKeyTable,
                ElementsAre(TableKey{"notas", {{"numero", 1}, {"serie", 2}}}));
    // The key table's columns come first, then the source's.
    EXPECT_THAT(result.drift.changed,
                ElementsAre(KeyChange{"clientes", {{"cpf", 1}, {"id", 1}}, {{"id", 1}}}));
}

TEST_F(KeyTableCheckPostgres, AFailureSaysWhatTheRebuildSays) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "public");
    // Leaves a good key table in place, so the failures below come from reading the source.
    ASSERT_TRUE(rebuild("Vendas", false));
    const struct {
        const char* name;
        std::string connectString;
        const char* owner;
    } cases[] = {
        {"no server on the port",
         "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=1;Uid=postgres;Pwd=segredo;", "public"},
        {"no tables for the owner", PgServer::connectString(database), "nao_existe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.registerSystem("Vendas", c.connectString, c.owner);
        reporter.reports.clear();
        EXPECT_FALSE(rebuild("Vendas", false));
        // A copy, taken before the reporter is cleared for the check.
        const auto rebuildReports = reporter.reports;
        reporter.reports.clear();
        EXPECT_EQ(check("Vendas", false).status, KeyTableCheckResult::Unreadable);
        EXPECT_EQ(reporter.reports, rebuildReports);
        // Exactly one report, and as the check's reports equal these, its text is covered too.
        EXPECT_THAT(rebuildReports, ElementsAre(::testing::Not(::testing::HasSubstr("segredo"))));
    }
}

} // namespace
