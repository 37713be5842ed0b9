// Whether a system's key table still matches its database: the catalogue read
// as a rebuild reads it, compared with the key table, writing nothing (no data
// source, no key table, no setting).
#pragma once

#include "keydb/KeyTableReader.h"
#include "odbc/Session.h"
#include "rebuild/settings/CatalogMethod.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

class SettingsStore;
class ErrorReporter;
class RebuildProgress;

// One table's key, its columns in key order.
struct TableKey {
    std::string tabela;
    std::vector<KeyColumn> columns;
    bool operator==(const TableKey&) const = default;
};

struct KeyChange {
    std::string tabela;
    std::vector<KeyColumn> before; // in the key table
    std::vector<KeyColumn> after;  // in the source
    bool operator==(const KeyChange&) const = default;
};

// Each list sorted by table name.
struct KeyTableDrift {
    std::vector<TableKey> onlyInSource;   // keys missing from the key table
    std::vector<TableKey> onlyInKeyTable; // tables dropped since
    std::vector<KeyChange> changed;       // key columns or their order differ
    bool current() const {
        return onlyInSource.empty() && onlyInKeyTable.empty() && changed.empty();
    }
};

// Rows are grouped by table; a table's rows may come in any order (they are
// compared by ORDEM, then CAMPO), and trailing blanks do not count: the key
// table's CHAR columns pad what the source gave.
KeyTableDrift CompareKeyRows(const std::vector<KeyTableRow>& keyTable,
                             const std::vector<KeyTableRow>& source);

struct KeyTableCheckResult {
    enum Status { Current, Drift, KeyTableMissing, Unreadable, Stopped };
    Status status = Unreadable;
    std::string keyTable;          // the key table's name
    std::size_t tablesWithKey = 0; // in the source
    KeyTableDrift drift;
};

// Reads the key table (read-only) from the key database the settings name
// (the file in keyDatabaseDir, or the server), then the source through
// RebuildRun's own reading; failures are told to the reporter as a rebuild
// tells them. catalogConnections: the source connections the keys are read
// over and how, as for a rebuild.
KeyTableCheckResult CheckKeyTable(SettingsStore& settings, ErrorReporter& reporter,
                                  RebuildProgress& progress, const std::string& system,
                                  const std::string& keyDatabaseDir, bool utilizaNerix,
                                  int catalogConnections = 1,
                                  modQODBC::Session::Timeouts timeouts = {},
                                  CatalogMethod catalogMethod = CatalogMethod::Auto);

} // namespace qdb
