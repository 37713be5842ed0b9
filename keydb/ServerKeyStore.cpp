/*
 * Keeps the key tables in a PostgreSQL or MariaDB database over ODBC, replacing a table so that
 * readers do not find it half written. Connect opens the writer's session and learns the engine;
 * Replace, Describe and the drops depend on both. PostgreSQL does a replacement in one
 * transaction; MariaDB, where DDL commits by itself, fills a second table and swaps names under a
 * named lock. These statements share one session and leave their diagnostic in error_, so a result
 * must be built from it before another statement runs. Read opens a session of its own.
 */
#include "keydb/ServerKeyStore.h"
#include "keydb/KeyRows.h"

#include "files/Seams.h"

#include "core/ConnectString.h"
#include "core/Text.h"
#include "files/ConnectString.h"
#include "keydb/KeyRowsInsert.h"
#include "odbc/Transaction.h"
#include "odbc/Utf8Names.h"

#include <sqlext.h>

#include <unistd.h>

using namespace modQODBC;

namespace qdb {

namespace {

// One definition serves both engines and the permission probe. CHAR is fixed in length, so shorter
// names may come back padded and SelectKeyTable trims them.
constexpr char kColumns[] = "TABELA CHAR(40) NOT NULL, CAMPO CHAR(50) NOT NULL, "
                            "ORDEM SMALLINT NOT NULL";
// Long enough for a run that holds the table to finish a large replacement;
// past it the caller says it is waiting and asks again.
constexpr char kLockWaitSeconds[] = "10";

// 42P01 is PostgreSQL's own state for an undefined table; 42S02 and S0002 are the ODBC 3 and ODBC
// 2 ones, and which arrives depends on the driver.
bool IsMissingTable(const ODBCError& error) {
    return error.sqlState == "42P01" || error.sqlState == "42S02" || error.sqlState == "S0002";
}

ServerKeyStore::Engine EngineOf(const std::string& dbmsName) {
    if (dbmsName == "PostgreSQL")
        return ServerKeyStore::Engine::PostgreSQL;
    if (dbmsName.find("MariaDB") != std::string::npos ||
        dbmsName.find("MySQL") != std::string::npos)
        return ServerKeyStore::Engine::MariaDB;
    return ServerKeyStore::Engine::Unknown;
}

// PostgreSQL's advisory locks are the database's; MariaDB's are the
// server's, so there the database's name is part of the lock's. The names are
// hashed so that MariaDB's 64-character limit always holds.
constexpr char kLockPrefix[] = "quibel-keydb:";

// MariaDB's driver keeps the login timeout for the TCP connect alone: its
// handshake waits as long as CONN_TIMEOUT says, so a host that takes the
// connection and never answers would be waited on for ever. Other drivers
// pass over a keyword they do not know; a CONN_TIMEOUT of the user's stays.
std::string WithHandshakeTimeout(const std::string& connectString, int seconds) {
    if (seconds <= 0)
        return connectString;
    for (const files::ConnectStringEntry& entry : files::parseConnectString(connectString))
        if (FoldCase(entry.keyword) == "conn_timeout")
            return connectString;
    // The separator is added where it is lacking: "SERVER=db1" with 10 seconds becomes
    // "SERVER=db1;CONN_TIMEOUT=10".
    const bool ended = connectString.empty() || connectString.back() == ';';
    return connectString + (ended ? "" : ";") + "CONN_TIMEOUT=" + std::to_string(seconds);
}

} // namespace

// Both names follow from the key table's alone, so a later run finds and drops what a killed one
// left, and DropKeyTable removes them too.
std::string NewKeyTableName(const std::string& keyTable) { return keyTable + "_QDBNOVA"; }
std::string OldKeyTableName(const std::string& keyTable) { return keyTable + "_QDBVELHA"; }

const char* ServerKeyStore::EngineName(Engine engine) {
    switch (engine) {
    case Engine::PostgreSQL:
        return "PostgreSQL";
    case Engine::MariaDB:
        return "MariaDB";
    case Engine::Unknown:
        break;
    }
    return "?";
}

// Works from the string alone, so a server can be named without a connection.
// "DRIVER=MariaDB;SERVER=db1;DATABASE=chaves" with no engine gives "servidor (MariaDB, chaves em
// db1)". User and password keywords are passed over.
std::string KeyServerName(const std::string& connectString, const std::string& engine) {
    std::string driver, database, dsn, host;
    for (const files::ConnectStringEntry& entry : files::parseConnectString(connectString)) {
        const std::string keyword = FoldCase(entry.keyword);
        if (keyword == "driver")
            driver = FoldCase(entry.value);
        else if (keyword == "database" || keyword == "db")
            database = entry.value;
        else if (keyword == "dsn")
            dsn = entry.value;
        else if (keyword == "server" || keyword == "servername" || keyword == "host")
            host = entry.value;
    }
    std::string named = engine;
    if (named.empty() && driver.find("postgres") != std::string::npos)
        named = "PostgreSQL";
    else if (named.empty() && (driver.find("maria") != std::string::npos ||
                               driver.find("mysql") != std::string::npos))
        named = "MariaDB";
    std::string where = database.empty() && !dsn.empty() ? "DSN " + dsn : database;
    if (!host.empty())
        where += (where.empty() ? "" : " ") + std::string("em ") + host;
    const std::string inside =
        named.empty() || where.empty() ? named + where : named + ", " + where;
    return inside.empty() ? "servidor do Banco de Primary Keys" : "servidor (" + inside + ")";
}

std::string ServerKeyStore::Name() const {
    return KeyServerName(writer_, engine_ == Engine::Unknown ? "" : EngineName(engine_));
}

std::string ServerKeyStore::Reason() const { return WithoutSecrets(error_.text, writer_); }

// Reads error_ as it is now, so it has to be called before a cleanup statement can overwrite it. A
// timeout turns whatever failure was given into Busy, which asks the caller to try again.
KeyStore::Replaced ServerKeyStore::Failed(Replaced::Result result, std::string table) const {
    // 55P03: PostgreSQL's lock_timeout passed while another run held the table.
    const bool busy = error_.IsTimeout() || error_.sqlState == "55P03";
    return {busy ? Replaced::Busy : result, Reason(), std::move(table)};
}

// The first connection shows which engine answers. On MariaDB the helper may return another
// connect string, and then the same session is opened again with it; both opens carry the
// handshake timeout.
bool ServerKeyStore::OpenWriter(Session& session, ODBCError& error) const {
    const int loginTimeout = session.GetTimeouts().login;
    if (!session.Open(WithHandshakeTimeout(writer_, loginTimeout), error))
        return false;
    if (EngineOf(ODBCInfoText(session.Connection(), SQL_DBMS_NAME)) != Engine::MariaDB)
        return true;
    const auto utf8 = MariaDbUtf8NamesConnectString(session.Connection(), writer_);
    return !utf8 || session.Open(WithHandshakeTimeout(*utf8, loginTimeout), error);
}

KeyStore::Connected ServerKeyStore::Connect() {
    Connected connected;
    if (!OpenWriter(session_, error_))
        return {false, false, Reason(), {}};
    engine_ = EngineOf(ODBCInfoText(session_.Connection(), SQL_DBMS_NAME));
    if (engine_ == Engine::Unknown) {
        const std::string dbms = ODBCInfoText(session_.Connection(), SQL_DBMS_NAME);
        session_.Close();
        return {false,
                false,
                "o servidor (" + dbms +
                    ") não é PostgreSQL nem MariaDB: o Banco de Primary Keys "
                    "num servidor precisa de um deles",
                {}};
    }
    if (reader_.empty())
        connected.notices.push_back(
            "A PK Connect String dos sistemas é a VadidiZU Connect String sem a senha: os "
            "programas do sistema precisam de credenciais próprias (um DSN que as tenha, ou a "
            "configuração VadidiZU Reader Connect String, de um usuário que só lê)");
    return connected;
}

std::string ServerKeyStore::PKConnectString() const {
    return reader_.empty() ? WithoutPasswords(writer_) : reader_;
}

// The statement handle is closed after each use, failed or not, so the next call can run on it.
// The close reports into ignored to leave error_ with the statement's own diagnostic.
bool ServerKeyStore::Execute(const std::string& statement) {
    bool moreData = false;
    const bool done = ODBCExecDirect(session_.Statement(), statement, error_, moreData);
    std::string ignored;
    ODBCCloseStmt(session_.Statement(), ignored);
    return done;
}

// Reads the first column of the first row; the texts fill the ? markers in order. No row at all
// counts as failure, while a null value is a success that the caller must look for in isNull.
bool ServerKeyStore::QueryText(const std::string& statement, const std::vector<std::string>& texts,
                               std::string& value, bool& isNull) {
    const SQLHSTMT stmt = session_.Statement();
    bool done = ODBCExecuteWithTexts(stmt, statement, texts, error_) &&
                ODBCFetch(stmt, error_) == 1 && ODBCGetText(stmt, 1, value, isNull, error_);
    std::string ignored;
    ODBCCloseStmt(stmt, ignored);
    return done;
}

// Anything but PostgreSQL goes to the MariaDB path, which holds because Connect refuses an unknown
// engine; Connect must therefore have succeeded first.
KeyStore::Replaced ServerKeyStore::Replace(const std::string& keyTable, const KeyRows& rows,
                                           const std::function<bool()>& commitStarts) {
    return engine_ == Engine::PostgreSQL ? ReplaceOnPostgres(keyTable, rows, commitStarts)
                                         : ReplaceOnMariaDb(keyTable, rows, commitStarts);
}

KeyStore::Replaced ServerKeyStore::ReplaceOnPostgres(const std::string& keyTable,
                                                     const KeyRows& rows,
                                                     const std::function<bool()>& commitStarts) {
    Transaction transaction(session_, error_); // rolled back unless committed
    if (!transaction.Begun())
        return Failed(Replaced::TableFailed);
    // The lock is the transaction's: a run killed at any point releases it
    // and leaves nothing of its own, as the server rolls it back.
    std::string ignored;
    bool isNull = false;
    // SET LOCAL ends with the transaction, and lock_timeout limits each wait for a lock: the
    // advisory one here and the table lock the DROP needs while readers use the old table. Two
    // table names with the same hash would merely wait for each other.
    if (!Execute(std::string("SET LOCAL lock_timeout = '") + kLockWaitSeconds + "s'") ||
        !QueryText("SELECT pg_advisory_xact_lock(hashtext(?))::text", {kLockPrefix + keyTable},
                   ignored, isNull))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.begun");
    // DDL is transactional in PostgreSQL: the drop counts for other sessions at the commit, and a
    // return before it rolls back to the old table.
    if (!Execute("DROP TABLE IF EXISTS " + keyTable))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.dropped");
    // Index names share the schema's namespace in PostgreSQL, so this one carries the table's
    // name; in MariaDB they belong to their table and can all be TabelaIDX.
    if (!Execute("CREATE TABLE " + keyTable + " (" + kColumns + ")") ||
        !Execute("CREATE INDEX " + keyTable + "_IDX ON " + keyTable + " (TABELA, ORDEM)"))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.created");
    std::string failedTable;
    if (const Replaced::Result inserted = InsertRows(keyTable, rows, failedTable);
        inserted != Replaced::Done)
        return Failed(inserted, failedTable);
    files::reachSeam("keytable.rows-written");
    // The last point at which a stop is honoured; returning here destroys the uncommitted
    // transaction, which rolls it back.
    if (!commitStarts())
        return {Replaced::Stopped, "", ""};
    if (!transaction.Commit(error_))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.committed");
    return {};
}

// Answers 1 with the lock held, 0 when another session kept it past the wait, -1 when the call
// itself failed. The lock's name is the 13-character prefix plus 32 of MD5, 45 in all.
int ServerKeyStore::TakeMariaDbLock(const std::string& keyTable) {
    std::string taken;
    bool isNull = false;
    if (!QueryText(std::string("SELECT GET_LOCK(CONCAT(?, MD5(CONCAT(DATABASE(), '.', ?))), ") +
                       kLockWaitSeconds + ")",
                   {kLockPrefix, keyTable}, taken, isNull))
        return -1;
    if (isNull) {
        error_ = {"GET_LOCK falhou", "", 0};
        return -1;
    }
    if (taken != "1") {
        // HYT00 is ODBC's state for an expired timeout; with it Failed can answer Busy instead of
        // TableFailed.
        error_ = {"a tabela " + keyTable + " está em uso por outro programa", "HYT00", 0};
        return 0;
    }
    return 1;
}

// The lock belongs to the session, not to a transaction, so it has to be given back by name.
// error_ is put back afterwards because DropKeyTable builds its reason after the release.
void ServerKeyStore::ReleaseMariaDbLock(const std::string& keyTable) {
    std::string ignored;
    bool isNull = false;
    const ODBCError kept = error_;
    QueryText("SELECT RELEASE_LOCK(CONCAT(?, MD5(CONCAT(DATABASE(), '.', ?))))",
              {kLockPrefix, keyTable}, ignored, isNull);
    error_ = kept;
}

// The live table is untouched until the RENAME, so a failure or a kill before it leaves readers
// the old one. The server frees the lock itself when a killed run's connection ends.
KeyStore::Replaced ServerKeyStore::ReplaceOnMariaDb(const std::string& keyTable,
                                                    const KeyRows& rows,
                                                    const std::function<bool()>& commitStarts) {
    const int locked = TakeMariaDbLock(keyTable);
    if (locked != 1)
        return Failed(Replaced::TableFailed);
    // Releases the lock on each return from here on; declared after the check above, so a failed
    // attempt releases nothing.
    struct Unlock {
        ServerKeyStore* store;
        const std::string& table;
        ~Unlock() { store->ReleaseMariaDbLock(table); }
    } unlock{this, keyTable};

    files::reachSeam("keytable.begun");
    const std::string fresh = NewKeyTableName(keyTable);
    const std::string old = OldKeyTableName(keyTable);
    // A run killed mid-way left these; under the lock no other run is using them.
    if (!Execute("DROP TABLE IF EXISTS " + fresh + ", " + old))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.dropped");
    if (!Execute("CREATE TABLE " + fresh + " (" + kColumns +
                 ", INDEX TabelaIDX (TABELA, ORDEM)) DEFAULT CHARSET=utf8mb4"))
        return Failed(Replaced::TableFailed);
    files::reachSeam("keytable.created");
    std::string failedTable;
    if (const Replaced::Result filled = FillNewTable(fresh, rows, failedTable);
        filled != Replaced::Done) {
        const Replaced failed = Failed(filled, failedTable);
        Execute("DROP TABLE IF EXISTS " + fresh); // else the next run removes it
        return failed;
    }
    files::reachSeam("keytable.rows-written");
    if (!commitStarts()) {
        Execute("DROP TABLE IF EXISTS " + fresh); // else the next run removes it
        return {Replaced::Stopped, "", ""};
    }
    // One statement swaps both names: a reader finds the old table or the new one.
    if (!Execute("RENAME TABLE " + keyTable + " TO " + old + ", " + fresh + " TO " + keyTable)) {
        // On a table's first replacement there is no old one and the paired RENAME fails as a
        // whole, so the new table is renamed alone. Another failure leaves the new table for the
        // next run to drop.
        if (!IsMissingTable(error_) || !Execute("RENAME TABLE " + fresh + " TO " + keyTable))
            return Failed(Replaced::TableFailed);
    }
    files::reachSeam("keytable.committed");
    // The next run removes it if this drop does not happen.
    const ODBCError kept = error_;
    Execute("DROP TABLE IF EXISTS " + old);
    error_ = kept;
    return {};
}

KeyStore::Replaced::Result ServerKeyStore::FillNewTable(const std::string& table,
                                                        const KeyRows& rows,
                                                        std::string& failedTable) {
    // One transaction: a commit per row would cost a flush per row.
    Transaction transaction(session_, error_);
    // InsertRows needs this transaction as well, for its savepoint.
    if (!transaction.Begun())
        return Replaced::TableFailed;
    if (const Replaced::Result inserted = InsertRows(table, rows, failedTable);
        inserted != Replaced::Done)
        return inserted;
    return transaction.Commit(error_) ? Replaced::Done : Replaced::TableFailed;
}

KeyStore::Replaced::Result ServerKeyStore::InsertRows(const std::string& table, const KeyRows& rows,
                                                      std::string& failedTable) {
    // Many rows a call; but psqlodbc and odbc-mariadb do not say which row
    // of a call failed, so a refused call is undone and the rows are sent
    // again one a call: the row that fails is then told with the server's
    // words for it alone, as they always were.
    if (!Execute("SAVEPOINT QDB_LINHAS"))
        return Replaced::TableFailed;
    if (InsertKeyRows(session_.Statement(), table, rows, error_, failedTable))
        return Replaced::Done;
    // Kept because the rollback below can overwrite error_; if that fails too, the first refusal
    // is the one reported.
    const ODBCError refused = error_;
    // After an error PostgreSQL refuses further statements in the transaction until it is rolled
    // back to a savepoint.
    if (!Execute("ROLLBACK TO SAVEPOINT QDB_LINHAS")) {
        error_ = refused;
        return Replaced::RowFailed;
    }
    // Where arrays are taken, 1000 rows go as 512 and then 488. If row 700 is refused, the
    // rollback undoes the first 512 as well, and this pass starts from row 1 again until row 700
    // fails alone and gives failedTable.
    return InsertKeyRows(session_.Statement(), table, rows, error_, failedTable, 1)
               ? Replaced::Done
               : Replaced::RowFailed;
}

ServerKeyStore::Description ServerKeyStore::Describe() {
    Description description;
    description.engine = EngineName(engine_);
    std::string version;
    bool isNull = false;
    // The version is cut at the first space or hyphen: "16.2 (extra)" gives 16.2 and
    // "10.11.6-MariaDB" gives 10.11.6. A failed query leaves it empty and the rest is still filled
    // in.
    if (QueryText(engine_ == Engine::PostgreSQL ? "SHOW server_version" : "SELECT VERSION()", {},
                  version, isNull))
        description.version =
            version.substr(0, version.find_first_of(engine_ == Engine::PostgreSQL ? " " : "-"));
    description.database = ODBCInfoText(session_.Connection(), SQL_DATABASE_NAME);
    description.host = ODBCInfoText(session_.Connection(), SQL_SERVER_NAME);
    return description;
}

std::string ServerKeyStore::CheckMayCreateTables() {
    const std::string probe = "QDBPROVA_" + std::to_string(::getpid());
    if (engine_ == Engine::PostgreSQL) {
        // Within a transaction that is rolled back: nothing is left, whatever happens.
        Transaction transaction(session_, error_);
        if (!transaction.Begun() || !Execute("CREATE TABLE " + probe + " (" + kColumns + ")") ||
            !Execute("DROP TABLE " + probe))
            return Reason();
        return "";
    }
    // MariaDB commits each DDL statement at once, so the DROP is what removes the probe as well as
    // a test of that right.
    if (!Execute("CREATE TABLE " + probe + " (" + kColumns + ")"))
        return Reason();
    if (!Execute("DROP TABLE " + probe))
        return Reason();
    return "";
}

// Takes the same lock as Replace, so a table is not dropped in the middle of another run's
// replacement. An empty result means success, also when the table was not there.
std::string ServerKeyStore::DropKeyTable(const std::string& keyTable) {
    if (engine_ == Engine::PostgreSQL) {
        Transaction transaction(session_, error_);
        std::string ignored;
        bool isNull = false;
        if (!transaction.Begun() ||
            !Execute(std::string("SET LOCAL lock_timeout = '") + kLockWaitSeconds + "s'") ||
            !QueryText("SELECT pg_advisory_xact_lock(hashtext(?))::text", {kLockPrefix + keyTable},
                       ignored, isNull) ||
            !Execute("DROP TABLE IF EXISTS " + keyTable) || !transaction.Commit(error_))
            return Reason();
        return "";
    }
    if (TakeMariaDbLock(keyTable) != 1)
        return Reason();
    const bool dropped = Execute("DROP TABLE IF EXISTS " + keyTable + ", " +
                                 NewKeyTableName(keyTable) + ", " + OldKeyTableName(keyTable));
    ReleaseMariaDbLock(keyTable);
    return dropped ? "" : Reason();
}

// Connects with the writer's string and session_'s timeouts on a session of its own, so it works
// without Connect and leaves session_'s statement and error_ alone.
KeyTableRead ServerKeyStore::Read(const std::string& keyTable, std::vector<KeyTableRow>& rows,
                                  std::string& errorText) {
    rows.clear();
    Session session;
    session.SetTimeouts(session_.GetTimeouts());
    ODBCError error;
    if (!OpenWriter(session, error)) {
        errorText = WithoutSecrets(error.text, writer_);
        return KeyTableRead::ConnectFailed;
    }
    const KeyTableRead read = SelectKeyTable(session.Statement(), keyTable, rows, error);
    // There is no catalogue lookup here: a missing table shows as a failed SELECT, told apart by
    // its SQLSTATE, and errorText is left as it was.
    if (read == KeyTableRead::ReadFailed && IsMissingTable(error))
        return KeyTableRead::Missing;
    errorText = WithoutSecrets(error.text, writer_);
    return read;
}

} // namespace qdb
