/*
 * Runs whole rebuilds against a fixture and holds their outcomes against each other. One run is
 * recorded through its own reporter and progress, then gathered with the key table's rows into a
 * RunOutcome, which is compared field by field. The runs for the different catalogue methods share
 * one fixture, so each starts from the key table the run before it left.
 */
#include "tests/rebuild/RunComparison.h"

#include "rebuild/run/KeyTableCheck.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

namespace qdb::test {

std::vector<KeyRow> rowsAsInserted(const RebuildFixture& fx, const std::string& table) {
    sqlite3* db = nullptr;
    std::vector<KeyRow> rows;
    // SQLite normally hands out a handle even when opening fails, so it is closed on this path
    // too; closing a null handle does nothing.
    if (sqlite3_open_v2(fx.keyFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + fx.keyFile());
    }
    sqlite3_stmt* stmt = nullptr;
    // SQLite promises no row order without ORDER BY. The table name is part of the SQL because an
    // identifier cannot be bound as a parameter.
    const std::string sql = "SELECT TABELA, CAMPO, ORDEM FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close.
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot read " + table + ": " + error);
    }
    // Copies the column, as SQLite's pointer lasts only until the next step, and strips trailing
    // spaces alone: "id  " gives "id", while " id" keeps its leading space.
    auto text = [&](int column) {
        std::string value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    };
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.emplace_back(text(0), text(1), sqlite3_column_int(stmt, 2));
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

RunOutcome rebuildWith(RebuildFixture& fx, const std::string& system, int connections, bool nerix,
                       RebuildRun::FetchFunction fetch, CatalogMethod method) {
    RecordingProgress progress;
    RecordingReporter reporter;
    RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir, nerix);
    run.setCatalogConnections(connections);
    run.setCatalogMethod(method);
    // An empty function leaves the run's own fetch in place.
    if (fetch)
        run.setSourceFetch(std::move(fetch));
    run.ExecutaAtualizacao();
    EXPECT_FALSE(run.ConnectedToOrigem());
    EXPECT_FALSE(run.ConnectedToMDB());
    // A key table that does not exist gives no rows, since reading it would throw; a run that
    // failed before making one can still be compared.
    return {run.Sucesso(),
            reporter.reports,
            progress.events,
            progress.notices,
            fx.keyTableExists(RebuildRun::KeyTableName(system))
                ? rowsAsInserted(fx, RebuildRun::KeyTableName(system))
                : std::vector<KeyRow>{},
            fx.pkConnectString(system)};
}

void expectSameRun(const RunOutcome& expected, const RunOutcome& actual, const std::string& label) {
    EXPECT_EQ(actual.success, expected.success) << label;
    EXPECT_EQ(actual.reports, expected.reports) << label;
    EXPECT_EQ(actual.events, expected.events) << label;
    EXPECT_EQ(actual.notices, expected.notices) << label;
    EXPECT_EQ(actual.rows, expected.rows) << label;
    EXPECT_EQ(actual.pkConnectString, expected.pkConnectString) << label;
}

RunOutcome expectSameRunEveryMethod(RebuildFixture& fx, const std::string& system, bool nerix) {
    const RunOutcome dictionary = rebuildWith(fx, system, 1, nerix, {}, CatalogMethod::Dictionary);
    const RunOutcome automatic = rebuildWith(fx, system, 1, nerix, {}, CatalogMethod::Auto);
    const RunOutcome perTable = rebuildWith(fx, system, 1, nerix, {}, CatalogMethod::PerTable);
    expectSameRun(perTable, dictionary, system + ": dictionary");
    expectSameRun(perTable, automatic, system + ": auto");
    // The table left here was written per table and is checked through the dictionary, so the two
    // methods must agree on its contents as well.
    if (perTable.success) {
        RecordingProgress progress;
        RecordingReporter reporter;
        const KeyTableCheckResult check =
            CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, nerix, 1, {},
                          CatalogMethod::Dictionary);
        EXPECT_EQ(check.status, KeyTableCheckResult::Current) << system << ": check";
        EXPECT_EQ(reporter.reports, std::vector<std::string>{}) << system << ": check";
    }
    return perTable;
}

RunOutcome expectSameFailureEveryMethod(RebuildFixture& fx, const std::string& system) {
    const std::vector<KeyRow> before = fx.seedEarlierRun(system);
    const RunOutcome run = expectSameRunEveryMethod(fx, system);
    // Counts the per-table run's reports; the other two runs were already expected to equal it.
    EXPECT_EQ(run.reports.size(), 1u) << system;
    EXPECT_EQ(fx.keyRows(RebuildRun::KeyTableName(system)), before) << system;
    return run;
}

} // namespace qdb::test
