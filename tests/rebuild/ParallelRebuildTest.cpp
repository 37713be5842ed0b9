// The rebuild reading the keys over several source connections, against
// Debian's SQLite and PostgreSQL drivers: the key table and the progress are
// those of one connection, a failure is told as one connection tells it, and a
// source that refuses extra connections still gets rebuilt. These tests also
// run under ThreadSanitizer (suites named Parallel*).
#include "rebuild/read/ParallelKeyReader.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSandbox.h"

#include "odbc/modQODBC.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using E = ProgressEvent;

namespace {

// The catalogue fetch of one table's key query fails, as a connection lost in
// the middle of it would: the cursor is closed under the fetch and the driver
// manager refuses it. Only the key query's result (six columns; the listing
// has five) of that table is touched, so it is safe on every thread at once.
RebuildRun::FetchFunction failingKeyFetchOf(std::string table) {
    return [table](SQLHSTMT hstmt, std::string& errorText) {
        const std::int16_t fetched = modQODBC::ODBCFetch(hstmt, errorText);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(hstmt, &columns);
        if (fetched != 1 || columns < 6)
            return fetched;
        char name[256] = {};
        SQLLEN length = 0;
        SQLGetData(hstmt, 3, SQL_C_CHAR, name, sizeof name, &length);
        if (table != name)
            return fetched;
        SQLFreeStmt(hstmt, SQL_CLOSE);
        return modQODBC::ODBCFetch(hstmt, errorText);
    };
}

class ParallelRebuildSqlite : public ::testing::Test {
protected:
    RebuildFixture fx;

    // Forty tables: keys of one to three columns (declared out of column
    // order), tables without a key, quotes in names, a view that is not listed.
    std::string fortyTables() {
        std::vector<std::string> statements = {"CREATE VIEW v_all AS SELECT 1 AS um"};
        for (int i = 0; i < 40; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
            case 0:
                statements.push_back("CREATE TABLE t" + n + " (id INTEGER PRIMARY KEY, x TEXT)");
                break;
            case 1:
                statements.push_back("CREATE TABLE t" + n +
                                     " (c INT, a INT, b INT, PRIMARY KEY (b, c, a))");
                break;
            case 2:
                statements.push_back("CREATE TABLE t" + n + " (x TEXT)");
                break;
            default:
                statements.push_back("CREATE TABLE \"t" + n +
                                     "_O'B\" (\"it's\" INT, k INT, PRIMARY KEY (k, \"it's\"))");
            }
        }
        return sandboxSqliteSource("quarenta", statements);
    }
};

TEST_F(ParallelRebuildSqlite, SeveralConnectionsWriteTheSameKeyTableAndShowTheSameProgress) {
    fx.registerSystem("Quarenta", fortyTables());
    const RunOutcome one = rebuildWith(fx, "Quarenta", 1);
    ASSERT_TRUE(one.success);
    ASSERT_EQ(one.rows.size(), 10u * 1 + 10u * 3 + 10u * 2);
    for (int connections : {2, 4, 8, 64})
        expectSameRun(one, rebuildWith(fx, "Quarenta", connections), std::to_string(connections));
}

// Fewer tables than connections, and a pass of one table: as one connection.
TEST_F(ParallelRebuildSqlite, FewerTablesThanConnections) {
    fx.registerSystem(
        "Dois", sandboxSqliteSource("dois", {"CREATE TABLE a (x INT PRIMARY KEY)",
                                             "CREATE TABLE b (y INT, z INT, PRIMARY KEY (z, y))"}));
    fx.registerSystem("Um", sandboxSqliteSource("um", {"CREATE TABLE so (x INT PRIMARY KEY)"}));
    for (const char* system : {"Dois", "Um"}) {
        const RunOutcome one = rebuildWith(fx, system, 1);
        ASSERT_TRUE(one.success) << system;
        expectSameRun(one, rebuildWith(fx, system, 8), system);
    }
}

// A name too long for TABELA is refused when the rows are written: the same
// message and the same kept table as with one connection.
TEST_F(ParallelRebuildSqlite, WriteFailureIsToldAsOneConnectionTellsIt) {
    const std::string longName = "t5_" + std::string(40, 'x');
    fx.registerSystem("Longo", sandboxSqliteSource("longo", sixTablesWithFifth(longName)));
    const auto before = fx.seedEarlierRun("Longo");
    const RunOutcome one = rebuildWith(fx, "Longo", 1);
    ASSERT_EQ(one.reports.size(), 1u);
    EXPECT_EQ(fx.keyRows("LONGOPK"), before);
    expectSameRun(one, rebuildWith(fx, "Longo", 4), "4");
}

// A key read that fails: with four connections the first failure in listing
// order decides, with one connection's message, and nothing is replaced.
TEST_F(ParallelRebuildSqlite, ReadFailureIsToldAsOneConnectionTellsIt) {
    fx.registerSystem("Quarenta", fortyTables());
    const auto before = fx.seedEarlierRun("Quarenta");
    for (const char* failing : {"t1", "t4", "t33"}) {
        const RunOutcome one = rebuildWith(fx, "Quarenta", 1, false, failingKeyFetchOf(failing));
        ASSERT_EQ(one.reports.size(), 1u) << failing;
        EXPECT_THAT(
            one.reports[0],
            ::testing::StartsWith(std::string("Não foi possível obter as Primary Keys da tabela ") +
                                  failing + " do sistema Quarenta\n\n"));
        EXPECT_EQ(fx.keyRows("QUARENTAPK"), before);
        expectSameRun(one, rebuildWith(fx, "Quarenta", 4, false, failingKeyFetchOf(failing)),
                      failing);
    }
}

// A stop asked for mid-pass (SIGINT on the command line) ends the run at the
// next table as with one connection: nothing replaced, every connection closed.
TEST_F(ParallelRebuildSqlite, StopMidPassReplacesNothing) {
    struct StoppingProgress : RecordingProgress {
        bool stopRequested() override {
            return std::count_if(events.begin(), events.end(),
                                 [](const E& e) { return e.kind == E::Message; }) > 8;
        }
    };
    fx.registerSystem("Quarenta", fortyTables());
    const auto before = fx.seedKeyTable("QUARENTAPK");
    StoppingProgress progress;
    RecordingReporter reporter;
    RebuildRun run(fx.settings, reporter, progress, "Quarenta", fx.keyDir);
    run.setCatalogConnections(4);
    run.ExecutaAtualizacao();
    EXPECT_TRUE(run.Interrompido());
    EXPECT_FALSE(run.Sucesso());
    EXPECT_THAT(reporter.reports, IsEmpty());
    EXPECT_EQ(fx.keyRows("QUARENTAPK"), before);
    EXPECT_FALSE(run.ConnectedToOrigem());
}

// The reader by itself, over real SQLite connections: after a failed table
// nothing later is asked for beyond the reads already under way, and the
// tables before the failure are all read. A read past the failing table
// waits until the failure has been taken, so that at most one more read per
// connection is under way then, however the threads are scheduled: without the
// stop, the other connections would go on to read all 200.
TEST(ParallelKeyReader, StopsAskingAfterAFailure) {
    const std::string file = TestSandbox::instance().root().string() + "/leitor.db";
    const std::string connectString =
        makeSqliteSource(file, {"CREATE TABLE t (x INT PRIMARY KEY)"});
    modQODBC::Session first;
    std::string error;
    ASSERT_TRUE(first.Open(connectString, error)) << error;
    constexpr std::size_t kTables = 200, kFailing = 10;
    constexpr int kConnections = 4;
    std::atomic<int> reads = 0;
    std::mutex gate;
    std::condition_variable opened;
    bool failureTaken = false;
    ParallelKeyReader reader(first, connectString, kConnections,
                             [&](modQODBC::Session& session, const SourceTable& table) {
                                 ++reads;
                                 if (std::stoul(table.name.substr(1)) > kFailing) {
                                     std::unique_lock lock(gate);
                                     opened.wait(lock, [&] { return failureTaken; });
                                 }
                                 RebuildRun::TableKeys keys;
                                 keys.read = table.name != "t" + std::to_string(kFailing) &&
                                             session.IsOpen();
                                 keys.error = keys.read ? "" : "falhou";
                                 return keys;
                             });
    SourceListing tables;
    for (std::size_t i = 0; i < kTables; ++i)
        tables.Add("t" + std::to_string(i), "", "");
    reader.Start(tables);
    for (std::size_t i = 0; i < kFailing; ++i)
        EXPECT_TRUE(reader.Take(i).read) << i;
    const auto failed = reader.Take(kFailing);
    {
        const std::lock_guard lock(gate);
        failureTaken = true;
    }
    opened.notify_all();
    EXPECT_FALSE(failed.read);
    EXPECT_EQ(failed.error, "falhou");
    reader.Finish();
    // Before it: kFailing; in flight as it fails, or starting while it does:
    // two per other connection at most.
    EXPECT_LE(reads, static_cast<int>(kFailing) + 1 + 2 * (kConnections - 1));
    EXPECT_FALSE(reader.TakeRefusal()) << "SQLite gives every connection asked for";
    // A second pass over the same connections reads everything.
    reads = 0;
    tables.Clear();
    for (std::size_t i = 0; i < 5; ++i)
        tables.Add("t" + std::to_string(i), "", "");
    reader.Start(tables);
    for (std::size_t i = 0; i < tables.Count(); ++i)
        EXPECT_TRUE(reader.Take(i).read) << i;
    reader.Finish();
    EXPECT_EQ(reads, 5);
}

class ParallelRebuildPostgres : public ::testing::Test {
protected:
    RebuildFixture fx;
    std::string database = PgServer::createDatabase("parallel");

    void SetUp() override {
        PgServer::psql(database, std::string(kPostgresSourceSchema) + R"sql(
DO $$ BEGIN FOR i IN 1..60 LOOP
  EXECUTE format('CREATE TABLE vendas.t%s (a int, b int, c int, PRIMARY KEY (c, a))', i);
END LOOP; END $$;
)sql");
    }
    int openConnections() const { return PgServer::openConnections(database); }
};

// Each owner setting (the empty one lists both schemas and looks each key up
// in its table's own schema), and the Nerix pass over the same connections.
TEST_F(ParallelRebuildPostgres, SeveralConnectionsWriteTheSameKeyTableAsOne) {
    struct Case {
        const char* owner;
        bool nerix;
    };
    for (const Case& c :
         {Case{"public", false}, Case{"vendas", false}, Case{"", false}, Case{"public", true}}) {
        fx.registerSystem("Vendas", PgServer::connectString(database), c.owner);
        fx.registerSystem("Nerix", "nunca usado", "vendas");
        const std::string label = std::string(c.owner) + (c.nerix ? " + Nerix" : "");
        const RunOutcome one = rebuildWith(fx, "Vendas", 1, c.nerix);
        ASSERT_TRUE(one.success) << label;
        ASSERT_FALSE(one.rows.empty()) << label;
        for (int connections : {4, 8})
            expectSameRun(one, rebuildWith(fx, "Vendas", connections, c.nerix),
                          label + " / " + std::to_string(connections));
    }
    EXPECT_EQ(openConnections(), 0);
}

// The fourth table's key read fails with four connections: one connection's
// message and kept table, and every connection closed.
TEST_F(ParallelRebuildPostgres, FailureAtTheFourthTableIsToldAsOneConnectionTellsIt) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "vendas");
    const auto before = fx.seedEarlierRun("Vendas");
    // The listing's fourth table, whatever order the server lists them in.
    RecordingProgress probe;
    RecordingReporter probeReporter;
    RebuildRun lister(fx.settings, probeReporter, probe, "Vendas", fx.keyDir);
    ASSERT_TRUE(lister.ConectaComOrigem());
    ASSERT_TRUE(lister.ObtemTabelasOrigem("", "vendas"));
    const std::string fourth(lister.TabelasOrigem()[3].name);
    lister.DesconectaOrigem();

    const RunOutcome one = rebuildWith(fx, "Vendas", 1, false, failingKeyFetchOf(fourth));
    ASSERT_EQ(one.reports.size(), 1u);
    EXPECT_THAT(one.reports[0],
                ::testing::StartsWith("Não foi possível obter as Primary Keys da tabela " + fourth +
                                      " do sistema Vendas\n\n"));
    const RunOutcome four = rebuildWith(fx, "Vendas", 4, false, failingKeyFetchOf(fourth));
    expectSameRun(one, four, "4");
    EXPECT_EQ(four.pkConnectString, "anterior");
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
    EXPECT_EQ(openConnections(), 0);
}

// A role allowed two connections: the run goes on with the two it got, says
// so once, and writes what one connection writes.
TEST_F(ParallelRebuildPostgres, SourceRefusingExtraConnectionsStillCompletes) {
    const std::string role = database + "_lim";
    PgServer::psql("postgres", "CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 2");
    PgServer::psql(database, "GRANT USAGE ON SCHEMA vendas TO " + role);
    const std::string connectString = PgServer::connectStringAs(role, database);
    fx.registerSystem("Vendas", connectString, "", "");
    fx.registerSystem("Nerix", "nunca usado", "vendas");

    const RunOutcome one = rebuildWith(fx, "Vendas", 1, true);
    ASSERT_TRUE(one.success);
    const RunOutcome eight = rebuildWith(fx, "Vendas", 8, true);
    EXPECT_TRUE(eight.success);
    EXPECT_THAT(eight.reports, IsEmpty());
    EXPECT_EQ(eight.rows, one.rows);
    const std::string told = "O Banco de Dados origem aceitou 2 das 8 conexões pedidas; "
                             "as Primary Keys são lidas com 2.";
    // Said once, as a notice besides one connection's; its progress is one connection's.
    EXPECT_EQ(std::count(eight.notices.begin(), eight.notices.end(), told), 1);
    std::vector<std::string> others = eight.notices;
    std::erase(others, told);
    EXPECT_EQ(others, one.notices);
    EXPECT_EQ(eight.events, one.events);
    EXPECT_EQ(openConnections(), 0);
    PgServer::psql(database, "DROP OWNED BY " + role);
    PgServer::psql("postgres", "DROP ROLE " + role);
}

} // namespace
