// Where the key tables are written and read: the key database file, or a
// PostgreSQL or MariaDB database named by "VadidiZU Connect String". The rest
// of the program knows which only through this interface.
#pragma once

#include "keydb/KeyRows.h"
#include "keydb/KeyTableReader.h"
#include "keydb/KeyTableRow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // What messages call the key database: "" for the file, whose messages
    // keep the names they always had, else the server's.
    virtual std::string Name() const = 0;

    struct Connected {
        bool ok = true;
        // The file's data source "VADIDIZU" could not be registered (reason: the installer's).
        bool dataSourceFailed = false;
        std::string reason;               // the driver's diagnostic, without passwords
        std::vector<std::string> notices; // to tell once, in this run
    };
    // The writer's connection, kept until Disconnect or the store goes.
    virtual Connected Connect() = 0;
    virtual void Disconnect() noexcept = 0;
    virtual bool IsConnected() const = 0;

    struct Replaced {
        enum Result { Done, Busy, TableFailed, RowFailed, Stopped };
        Result result = Done;
        std::string reason;      // the diagnostic, without passwords
        std::string failedTable; // RowFailed: the source table whose row was refused
    };
    // Replaces the key table with rows as a whole: readers see the old table
    // or the whole new one, and a failure or a killed process leaves the old
    // one. Busy: another run holds the table past the wait; try again.
    // commitStarts is asked right before the new table is committed: false
    // leaves the old one (Stopped); until then a stop may end the work.
    virtual Replaced Replace(const std::string& keyTable, const KeyRows& rows,
                             const std::function<bool()>& commitStarts) = 0;

    // What each rebuilt system gets as its "PK Connect String": never a writer's password.
    virtual std::string PKConnectString() const = 0;

    // The key table's rows, read without writing (a connection of its own).
    virtual KeyTableRead Read(const std::string& keyTable, std::vector<KeyTableRow>& rows,
                              std::string& errorText) = 0;
};

// The store the settings name: the server when "VadidiZU Connect String" is
// set, else the file in keyDatabaseDir (ending in "/").
std::unique_ptr<KeyStore> MakeKeyStore(const SettingsStore& settings,
                                       const std::string& keyDatabaseDir);

// The "PK Connect String" of the file in keyDatabaseDir.
std::string FilePKConnectString(const std::string& keyDatabaseDir);

} // namespace qdb
