/*
 * Compares a system's stored key table with the keys its source database has now, and returns the
 * differences by table. CheckKeyTable first refuses a name or a shared table it cannot use, then
 * reads the key table, and connects to the source only if that read succeeded. Both row sets go
 * through CompareKeyRows, which relies on GroupByTable giving them the same form. The status
 * starts as Unreadable and changes only where a return path sets another, so a refusal or failed
 * read needs no assignment.
 */
#include "rebuild/run/KeyTableCheck.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/Text.h"
#include "keydb/KeyStore.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/systems/SharedKeyTable.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace qdb {

namespace {

using KeysByTable = std::map<std::string, std::vector<KeyColumn>>;

// Trimming happens before the name becomes the map key, so "CLI  " and "CLI" fall into one group.
// A table without rows gets no entry.
KeysByTable GroupByTable(const std::vector<KeyTableRow>& rows) {
    KeysByTable keys;
    for (const KeyTableRow& row : rows)
        keys[TrimEndSpaces(row.tabela)].push_back({TrimEndSpaces(row.campo), row.ordem});
    for (auto& [tabela, columns] : keys)
        std::sort(columns.begin(), columns.end(), [](const KeyColumn& a, const KeyColumn& b) {
            // campo breaks ties in ordem, so two lists with the same columns compare equal
            // whatever order their rows came in.
            return std::tie(a.ordem, a.campo) < std::tie(b.ordem, b.campo);
        });
    return keys;
}

} // namespace

// Walks both maps once, side by side, which works because std::map iterates in name order. With A,
// C before and A, B after: A is compared, B is less than C and goes to onlyInSource, then C is
// left over and goes to onlyInKeyTable.
KeyTableDrift CompareKeyRows(const std::vector<KeyTableRow>& keyTable,
                             const std::vector<KeyTableRow>& source) {
    const KeysByTable before = GroupByTable(keyTable);
    const KeysByTable after = GroupByTable(source);
    KeyTableDrift drift;
    auto old = before.begin();
    auto now = after.begin();
    while (old != before.end() || now != after.end()) {
        // The end tests come first because an iterator at its end must not be dereferenced.
        if (now == after.end() || (old != before.end() && old->first < now->first)) {
            drift.onlyInKeyTable.push_back({old->first, old->second});
            ++old;
        } else if (old == before.end() || now->first < old->first) {
            drift.onlyInSource.push_back({now->first, now->second});
            ++now;
        } else {
            if (old->second != now->second)
                drift.changed.push_back({now->first, old->second, now->second});
            ++old;
            ++now;
        }
    }
    return drift;
}

KeyTableCheckResult CheckKeyTable(SettingsStore& settings, ErrorReporter& reporter,
                                  RebuildProgress& progress, const std::string& system,
                                  const std::string& keyDatabaseDir, bool utilizaNerix,
                                  int catalogConnections, modQODBC::Session::Timeouts timeouts,
                                  CatalogMethod catalogMethod) {
    KeyTableCheckResult result;
    result.keyTable = RebuildRun::KeyTableName(system);
    // The name goes into the SELECT as it stands, as it goes into a rebuild's DDL.
    if (!RebuildRun::IsPlainIdentifier(result.keyTable)) {
        reporter.ReportError(CantReadKeyTable(result.keyTable, kKeyTableNameNotValid));
        return result;
    }
    // The key table is another system's too: it tells neither one's keys.
    if (const auto sharing = SystemsSharingKeyTable(settings, system); sharing.size() > 1) {
        reporter.ReportError(SharedKeyTableRefusal(sharing));
        return result;
    }

    std::vector<KeyTableRow> keyRows;
    std::string errorText;
    const std::unique_ptr<KeyStore> store = MakeKeyStore(settings, keyDatabaseDir);
    // The lambda limits keyDatabase to the read itself: it is gone before an error is reported or
    // the source is contacted.
    const KeyTableRead read = [&] {
        const KeyDatabaseCalls keyDatabase;
        return store->Read(result.keyTable, keyRows, errorText);
    }();
    switch (read) {
    case KeyTableRead::ConnectFailed:
        reporter.ReportError(CantConnectToKeyDatabase(errorText, store->Name()));
        return result;
    case KeyTableRead::ReadFailed:
        reporter.ReportError(CantReadKeyTable(result.keyTable, errorText, store->Name()));
        return result;
    case KeyTableRead::Missing:
        // Not a failure: the system has not been rebuilt into this key database yet.
        result.status = KeyTableCheckResult::KeyTableMissing;
        return result;
    case KeyTableRead::Read:
        break;
    }

    RebuildRun run(settings, reporter, progress, system, keyDatabaseDir, utilizaNerix);
    run.setCatalogConnections(catalogConnections);
    run.setSourceTimeouts(timeouts);
    run.setCatalogMethod(catalogMethod);
    // ReadSourceKeys has already disconnected from the source when it returns; Interrompido then
    // separates a requested stop from a failure.
    if (!run.ReadSourceKeys()) {
        result.status =
            run.Interrompido() ? KeyTableCheckResult::Stopped : KeyTableCheckResult::Unreadable;
        return result;
    }
    const std::vector<KeyTableRow> sourceRows = run.KeyRowsRead();
    const KeysByTable sourceKeys = GroupByTable(sourceRows);
    // Counts groups, not rows: three key columns in A and one in B give 2.
    result.tablesWithKey = sourceKeys.size();
    result.drift = CompareKeyRows(keyRows, sourceRows);
    result.status =
        result.drift.current() ? KeyTableCheckResult::Current : KeyTableCheckResult::Drift;
    return result;
}

} // namespace qdb
