/*
 * Works out the texts of a status row in two independent halves: the key table's size and the
 * outcome of its comparison. RegisteredSystems supplies the rows and their table names,
 * ReadKeyTableSize turns a store read into a state that KeyTableText words, and SituationText
 * words a finished check. Failures travel as states and reasons in the returned values.
 */
#include "rebuild/systems/SystemsStatus.h"

#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyStore.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/systems/SystemsOffered.h"

#include <algorithm>
#include <memory>

namespace qdb {

std::vector<RegisteredSystem> RegisteredSystems(const SettingsStore& settings) {
    std::vector<RegisteredSystem> systems;
    const std::vector<std::string> offered = SystemsOffered(settings);
    for (const std::string& entry : settings.ListSystems().value_or(std::vector<std::string>{})) {
        const std::string name = TrimSpaces(entry);
        // Generic because it is compared with plain names from offered as well as with the names
        // already in systems.
        const auto same = [&](const auto& other) { return SameName(other, name); };
        // Blank entries are skipped, and of names that SameName holds equal the first one
        // registered keeps the row.
        if (name.empty() || std::any_of(systems.begin(), systems.end(),
                                        [&](const RegisteredSystem& s) { return same(s.name); }))
            continue;
        systems.push_back({name, std::any_of(offered.begin(), offered.end(), same),
                           RebuildRun::KeyTableName(name)});
    }
    return systems;
}

KeyTableSize ReadKeyTableSize(const SettingsStore& settings, const std::string& keyDatabaseDir,
                              const std::string& keyTable) {
    KeyTableSize size;
    // The name goes into the SELECT as it stands, as the check's does.
    if (!RebuildRun::IsPlainIdentifier(keyTable)) {
        size.reason = CantReadKeyTable(keyTable, kKeyTableNameNotValid);
        return size;
    }
    std::vector<KeyTableRow> rows;
    std::string errorText;
    const std::unique_ptr<KeyStore> store = MakeKeyStore(settings, keyDatabaseDir);
    // The state starts as Unreadable, so both failure cases only need to fill in the reason.
    switch (store->Read(keyTable, rows, errorText)) {
    case KeyTableRead::Read:
        size.state = KeyTableSize::Rows;
        size.rows = rows.size();
        break;
    case KeyTableRead::Missing:
        size.state = KeyTableSize::Missing;
        break;
    case KeyTableRead::ConnectFailed:
        size.reason = CantConnectToKeyDatabase(errorText, store->Name());
        break;
    case KeyTableRead::ReadFailed:
        size.reason = CantReadKeyTable(keyTable, errorText, store->Name());
        break;
    }
    return size;
}

std::string KeyTableText(const std::string& keyTable, const KeyTableSize& size) {
    switch (size.state) {
    case KeyTableSize::Rows:
        // Only 1 takes the singular: an existing but empty table reads "(0 linhas)", which differs
        // from a missing one.
        return keyTable + " (" + std::to_string(size.rows) +
               (size.rows == 1 ? " linha)" : " linhas)");
    case KeyTableSize::Missing:
        return "não existe";
    case KeyTableSize::Unreadable:
        break;
    }
    return keyTable + " (não foi possível ler)";
}

std::string SituationText(const KeyTableCheckResult& result, const std::string& reason) {
    switch (result.status) {
    case KeyTableCheckResult::Current:
        return "atualizada";
    case KeyTableCheckResult::Drift: {
        const KeyTableDrift& drift = result.drift;
        // Adds the three kinds of difference: 2 tables only in the source, 1 only in the key table
        // and 3 changed give "difere: 6 tabelas".
        const std::size_t tables =
            drift.onlyInSource.size() + drift.onlyInKeyTable.size() + drift.changed.size();
        return "difere: " + std::to_string(tables) + (tables == 1 ? " tabela" : " tabelas");
    }
    case KeyTableCheckResult::KeyTableMissing:
        return "sem tabela";
    // A stopped check is worded like an unreadable one. A default KeyTableCheckResult is also
    // passed in for checks that broke off, with the explanation in reason.
    case KeyTableCheckResult::Stopped:
    case KeyTableCheckResult::Unreadable:
        break;
    }
    // One line in the row: the reason's lines follow each other.
    std::string said = TidyReportText(reason);
    // Done after tidying, so any line break still left becomes a space; a reason that ends up
    // empty is shown as "motivo desconhecido".
    std::replace(said.begin(), said.end(), '\n', ' ');
    return "não foi possível verificar: " + (said.empty() ? "motivo desconhecido" : said);
}

} // namespace qdb
