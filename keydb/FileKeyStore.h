// The key tables in the key database file VADIDIZU.MDB, reached through the
// data source "VADIDIZU" as the family's programs reach them.
#pragma once

#include "keydb/KeyStore.h"
#include "odbc/Session.h"

namespace qdb {

class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::string keyDatabaseDir) : dir_(std::move(keyDatabaseDir)) {}

    std::string Name() const override;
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

    std::string dir_;
    modQODBC::Session session_;
    modQODBC::ODBCError error_;
};

} // namespace qdb
