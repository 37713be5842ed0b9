// Two rebuild runs compared in everything a user or a reader could tell apart:
// the outcome, the reports, the progress, the notices, the key table's rows in
// the order they were written, the PK Connect String.
#pragma once

#include "rebuild/run/RebuildRun.h"
#include "rebuild/settings/CatalogMethod.h"
#include "tests/rebuild/RebuildFixture.h"

#include <string>
#include <vector>

namespace qdb::test {

// The key table's rows in the order they were inserted (its rowid), untrimmed
// of nothing but the CHAR padding: the same order is part of the promise.
std::vector<KeyRow> rowsAsInserted(const RebuildFixture& fx, const std::string& table);

struct RunOutcome {
    bool success = false;
    std::vector<std::string> reports;
    std::vector<ProgressEvent> events;
    std::vector<std::string> notices;
    std::vector<KeyRow> rows; // as inserted
    std::string pkConnectString;
};

// A whole rebuild of system; the connections apply to the per-table read.
RunOutcome rebuildWith(RebuildFixture& fx, const std::string& system, int connections,
                       bool nerix = false, RebuildRun::FetchFunction fetch = {},
                       CatalogMethod method = CatalogMethod::PerTable);

void expectSameRun(const RunOutcome& expected, const RunOutcome& actual, const std::string& label);

// Rebuilds system by the engine's dictionary, by auto and per table (last, so
// that its key table stays), expects the same run each time, and a check that
// reads the dictionary to find that key table current. Gives the per-table run.
RunOutcome expectSameRunEveryMethod(RebuildFixture& fx, const std::string& system,
                                    bool nerix = false);

// expectSameRunEveryMethod over an earlier run (seedEarlierRun) for a run that
// fails: one report, and the earlier key table kept. Gives the per-table run.
RunOutcome expectSameFailureEveryMethod(RebuildFixture& fx, const std::string& system);

} // namespace qdb::test
