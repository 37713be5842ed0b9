// The key tables on a PostgreSQL or MariaDB database ("VadidiZU Connect
// String"), with the file's names and schema, replaced as a whole: on
// PostgreSQL in one transaction (its DDL is transactional), on MariaDB (whose
// DDL commits by itself) in a table of our own swapped in by one RENAME TABLE.
#pragma once

#include "keydb/KeyStore.h"
#include "odbc/Session.h"

namespace qdb {

// What messages call the key database on a server, from its connect string
// alone (no connection, no password): "servidor (ENGINE, DATABASE em HOST)"
// with what the string names of these; engine: the one a connection found,
// else what the driver's name says.
std::string KeyServerName(const std::string& connectString, const std::string& engine = "");

// Seconds a connect to the key server may take.
inline constexpr int kKeyServerLoginTimeout = 15;

class ServerKeyStore final : public KeyStore {
public:
    enum class Engine { Unknown, PostgreSQL, MariaDB };

    // writer: the connect string the tables are written with; reader: what
    // the family's programs get ("" when none is set); loginTimeout: the
    // seconds a connect may take, so that a host that does not answer is
    // said instead of waited on for as long as the driver would.
    ServerKeyStore(std::string writer, std::string reader,
                   int loginTimeout = kKeyServerLoginTimeout)
        : writer_(std::move(writer)), reader_(std::move(reader)) {
        session_.SetTimeouts({loginTimeout, 0});
    }

    std::string Name() const override;
    Connected Connect() override;
    void Disconnect() noexcept override { session_.Close(); }
    bool IsConnected() const override { return session_.IsOpen(); }
    Replaced Replace(const std::string& keyTable, const KeyRows& rows,
                     const std::function<bool()>& commitStarts) override;
    std::string PKConnectString() const override;
    KeyTableRead Read(const std::string& keyTable, std::vector<KeyTableRow>& rows,
                      std::string& errorText) override;

    // What status and create --server say of the connected server.
    struct Description {
        std::string engine, version, database, host;
    };
    Description Describe();
    // Whether the writer may create and drop a table here (connected): "" or why not.
    std::string CheckMayCreateTables();
    // Drops a key table of ours and any leftover of a killed run, under the
    // lock a rebuild of it takes (connected): "" or why not.
    std::string DropKeyTable(const std::string& keyTable);

    Engine GetEngine() const { return engine_; }
    static const char* EngineName(Engine engine);

private:
    // Connects session with the writer's string as every connection of ours
    // takes it: a handshake bounded by the session's login timeout, names in UTF-8.
    bool OpenWriter(modQODBC::Session& session, modQODBC::ODBCError& error) const;
    Replaced ReplaceOnPostgres(const std::string& keyTable, const KeyRows& rows,
                               const std::function<bool()>& commitStarts);
    Replaced ReplaceOnMariaDb(const std::string& keyTable, const KeyRows& rows,
                              const std::function<bool()>& commitStarts);
    // MariaDB: the rows into the table of our own, in one transaction.
    Replaced::Result FillNewTable(const std::string& table, const KeyRows& rows,
                                  std::string& failedTable);
    // The rows into table within the open transaction.
    Replaced::Result InsertRows(const std::string& table, const KeyRows& rows,
                                std::string& failedTable);
    bool Execute(const std::string& statement);
    // Runs a query of one row and one column, giving its text (isNull when NULL).
    bool QueryText(const std::string& statement, const std::vector<std::string>& texts,
                   std::string& value, bool& isNull);
    // MariaDB: the lock that makes two runs on one key table wait for each
    // other (0 busy past its wait, 1 taken, -1 failed).
    int TakeMariaDbLock(const std::string& keyTable);
    void ReleaseMariaDbLock(const std::string& keyTable);
    Replaced Failed(Replaced::Result result, std::string table = {}) const;
    std::string Reason() const; // the last diagnostic without the writer's passwords

    std::string writer_;
    std::string reader_;
    Engine engine_ = Engine::Unknown;
    modQODBC::Session session_;
    modQODBC::ODBCError error_;
};

// The table a MariaDB replacement fills, and the one the old table goes to
// before it is dropped: names no key table can have (those end in "PK").
std::string NewKeyTableName(const std::string& keyTable);
std::string OldKeyTableName(const std::string& keyTable);

} // namespace qdb
