// The key tables in the key database file VADIDIZU.MDB, reached through the
// data source "VADIDIZU" as the family's programs reach them.
#pragma once

#include "keydb/KeyStore.h"
#include "odbc/Session.h"

#include <sys/types.h>

#include <utility>

namespace qdb {

class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::string keyDatabaseDir) : dir_(std::move(keyDatabaseDir)) {}

    std::string Name() const override;
    // Keeps a connection already open to the same file (not one another
    // program has since replaced): each system of an --all run reaches the
    // file as its own connect would, without opening it again.
    Connected Connect() override;
    void Disconnect() noexcept override { session_.Close(); }
    bool IsConnected() const override { return session_.IsOpen(); }
    Replaced Replace(const std::string& keyTable, const KeyRows& rows,
                     const std::function<bool()>& commitStarts) override;
    std::string PKConnectString() const override { return FilePKConnectString(dir_); }
    KeyTableRead Read(const std::string& keyTable, std::vector<KeyTableRow>& rows,
                      std::string& errorText) override;

private:
    bool Execute(const std::string& statement);
    bool ReadFirst();
    // The file the path names now: its device and inode, (0, 0) when none.
    std::pair<dev_t, ino_t> FileNow() const;

    std::string dir_;
    std::pair<dev_t, ino_t> opened_{}; // the file the path named just before the open
    modQODBC::Session session_;
    modQODBC::ODBCError error_;
};

} // namespace qdb
