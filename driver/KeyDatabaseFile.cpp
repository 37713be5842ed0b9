#include "driver/KeyDatabaseFile.h"

#include "driver/BusyWait.h"
#include "driver/Diagnostics.h"
#include "driver/SqliteErrors.h"
#include "driver/SqliteHandles.h"
#include "driver/Utf8.h"
#include "files/Durable.h"
#include "files/NameCase.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qdb::driver {

namespace {

// Journal: SQLite's rollback journal. WAL would be cheaper but needs shared
// memory among every user of the file, which a folder shared with other
// machines does not give (nor can a machine tell that its local folder is
// exported to others). PERSIST keeps the journal file between commits and
// only zeroes its header, which saves creating and unlinking it (DELETE) or
// cutting it back and growing it again (TRUNCATE) on every statement; the
// cheapest of the three per insert (bench/driver compares them). The kept file
// belongs to the first user who wrote; SQLite gives it the database file's
// mode, so a later writer can use it when the folder hands new files its
// group (setgid) or lets nobody else create files. In a folder that others
// may write without setgid, each writer makes and deletes its own journal.
std::string journalModeFor(const std::string& databasePath) {
    struct stat folder {};
    const std::string dir =
        fs::path(databasePath).parent_path().empty() ? std::string(".") : fs::path(databasePath).parent_path().string();
    if (::stat(dir.c_str(), &folder) != 0)
        return "delete";
    const bool othersMayCreate =
        (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && (folder.st_mode & S_ISGID) == 0);
    return othersMayCreate ? "delete" : "persist";
}
// A kept journal is cut back to this after a large transaction (a DROP TABLE
// of a big key table); one insert's journal is about 13 KiB.
constexpr int kKeptJournalBytes = 65536;

// SQLite's own wait sleeps 1, 2, 5, 10 and up to 100 ms between tries, so a
// turn handed on at once (another rebuild's commit, a reader's read) was taken
// up to that much later: rebuilds of several systems at once spent more time
// asleep than at work. Here the pause starts at 0.1 ms and doubles to 2 ms;
// limit is the wait's bound in milliseconds.
int waitForTurn(void* limit, int tries) {
    // 0.1, 0.2, 0.4, 0.8, 1.6 ms, then 2 ms a try; waited: what the tries before slept.
    const long pause = tries < 5 ? 100L << tries : 2000;
    const long waited = tries <= 5 ? 100L * ((1L << tries) - 1) : 3100 + (tries - 5) * 2000L;
    if (waited >= reinterpret_cast<std::intptr_t>(limit) * 1000L)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    return 1;
}

// Waits for the file's lock up to limitMs, as sqlite3_busy_timeout would.
void waitForTurns(sqlite3* db, int limitMs) {
    sqlite3_busy_handler(db, waitForTurn, reinterpret_cast<void*>(std::intptr_t{limitMs}));
}

std::string folderOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string systemError(int error) { return std::strerror(error); }

void execOrThrow(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw OdbcError("HY000", "Cannot set up the key database: " + text, rc);
    }
}

} // namespace

SyncLevel parseSyncLevel(const std::string& text) {
    std::string upper = asciiUpper(text);
    if (upper == "OFF")
        return SyncLevel::Off;
    if (upper == "NORMAL")
        return SyncLevel::Normal;
    if (upper == "FULL")
        return SyncLevel::Full;
    throw std::invalid_argument("SYNC must be OFF, NORMAL or FULL, not \"" + text + "\"");
}

int parseBusyTimeout(const std::string& text) {
    int seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > kMaxBusyTimeoutSeconds)
        throw std::invalid_argument("BUSYTIMEOUT must be a whole number of seconds from 0 to " +
                                    std::to_string(kMaxBusyTimeoutSeconds) + ", not \"" + text + "\"");
    return seconds;
}

const char* syncLevelName(SyncLevel level) {
    switch (level) {
    case SyncLevel::Off:
        return "OFF";
    case SyncLevel::Normal:
        return "NORMAL";
    case SyncLevel::Full:
        return "FULL";
    }
    return "OFF";
}

void createKeyDatabase(const std::string& path) {
    if (path.empty())
        throw FileError("No file name was given for the new key database.");
    std::string folder = folderOf(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        throw FolderError("The folder \"" + folder + "\" does not exist.");
    if (!S_ISDIR(st.st_mode))
        throw FolderError("\"" + folder + "\" is a file, not a folder.");
    // SQLite opens no database whose journal's path would pass its limit.
    const size_t longest = static_cast<size_t>(sqlite3_vfs_find(nullptr)->mxPathname) - std::strlen("-journal");
    if (path.size() > longest)
        throw FileError("The path of the new key database has " + std::to_string(path.size()) +
                        " bytes; SQLite opens files whose path has at most " + std::to_string(longest) + ".");
    // O_EXCL: an existing file, even one that appears meanwhile, is never overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        if (error == EEXIST)
            throw FileError("The file \"" + path + "\" already exists; it was not overwritten.");
        if (error == EACCES || error == EPERM || error == EROFS)
            throw FileError("This user may not create the file \"" + path + "\" (" + systemError(error) + ").");
        throw FileError("Cannot create the file \"" + path + "\" (" + systemError(error) + ").");
    }
    ::close(fd);
    // A journal left beside it by a removed database is not played into this
    // one: SQLite takes no journal as live for an empty file.
    try {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        SqliteDb db(raw);
        if (rc != SQLITE_OK)
            throw FileError("Cannot create the key database \"" + path + "\" (" + sqlite3_errstr(rc) + ").");
        // The header written with a full sync: a created database survives a power loss.
        execOrThrow(db.get(), "PRAGMA journal_mode=" + journalModeFor(path) +
                                  "; PRAGMA synchronous=FULL; PRAGMA application_id=" +
                                  std::to_string(kKeyDatabaseApplicationId) +
                                  "; PRAGMA user_version=" + std::to_string(kKeyDatabaseFormat));
        db.reset();
        // Its name, too, must survive a power loss.
        if (const int error = files::syncFolder(folder))
            throw FileError("Cannot create the key database \"" + path +
                            "\": its folder could not be flushed to disk (" + systemError(error) + ").");
    } catch (const OdbcError& e) {
        ::unlink(path.c_str());
        throw FileError("Cannot create the key database \"" + path + "\": " + e.record.message);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

std::string locateKeyDatabase(const std::string& path) {
    if (path.empty())
        throw OdbcError("08001", "No key database file was given (DBQ is empty).", SQLITE_CANTOPEN);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw OdbcError("08001", "\"" + path + "\" is a folder, not a key database file.", SQLITE_CANTOPEN);
        return path;
    }
    if (errno != ENOENT)
        throw OdbcError("08001", "Cannot reach the key database file \"" + path + "\" (" + systemError(errno) + ").",
                        SQLITE_CANTOPEN);
    // The family's programs treat file names as case-insensitive: accept the one
    // file whose name differs only in case.
    const files::CaseMatch match = files::filesNamedIgnoringCase(path);
    if (match.files.size() == 1)
        return match.files.front().string();
    if (match.files.empty())
        throw OdbcError("08001", "The key database file \"" + path + "\" does not exist.", SQLITE_CANTOPEN);
    throw OdbcError("08001",
                    "The key database file \"" + path +
                        "\" does not exist, and several files differ from its name "
                        "only in case (" +
                        files::matchNames(match) + "); name one of them exactly.",
                    SQLITE_CANTOPEN);
}

namespace {

// Readers and the writer take turns on the file lock; wait for it rather than fail.
void installWait(sqlite3* db, const OpenOptions& options) {
    if (options.busyWait)
        options.busyWait->install(db, options.busyTimeoutSeconds);
    else
        waitForTurns(db, options.busyTimeoutSeconds * 1000);
}

SqliteDb openFile(const std::string& path, const OpenOptions& options) {
    sqlite3* raw = nullptr;
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        throw OdbcError("08001", "Cannot open the key database file \"" + path + "\" (" + sqlite3_errstr(rc) + ").",
                        rc);
    sqlite3_extended_result_codes(db.get(), 1);
    // A file may come from anywhere: its schema gets no say over what runs.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The translated CREATE statements quote names in "": a missing field must
    // be refused, not taken for a text (an index on a constant). The schema
    // already stored is still read as SQLite always read it.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    installWait(db.get(), options);
    return db;
}

// The first read of the file: SQLite rolls back a journal left by an
// interrupted update here, where the connection may write.
int readApplicationId(sqlite3* db, int& id) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &raw, nullptr);
    SqliteStatement check(raw);
    id = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) {
            id = sqlite3_column_int(raw, 0);
            rc = SQLITE_OK;
        }
    }
    return rc;
}

// A process that died within a transaction left a journal that every reader
// must see played back first, which takes a connection that may write the
// file and its journal. A read-only reader makes one for that moment, so that
// a run killed by a user who may write does not lock out those who only read.
void finishInterruptedUpdate(const std::string& path, const OpenOptions& options) {
    OpenOptions writing = options;
    writing.readOnly = false;
    auto writer = openFile(path, writing);
    int id = 0;
    int rc = readApplicationId(writer.get(), id);
    if (rc != SQLITE_OK && BusyWait::cancelledOnThisThread())
        throw sqliteError(writer.get(), rc);
    if (rc != SQLITE_OK)
        throw OdbcError("08001",
                        // Each path once: a reader's message field holds 300 characters.
                        "The key database file \"" + path +
                            "\" holds an update that was interrupted: until a user who may write the folder \"" +
                            folderOf(path) + "\" opens it once, it cannot be read (" + sqlite3_errmsg(writer.get()) +
                            ").",
                        rc);
}

} // namespace

SqliteDb openKeyDatabaseFile(const std::string& path, const OpenOptions& options) { return openFile(path, options); }

bool readKeyDatabase(SqliteDb& db, const std::string& path, const OpenOptions& options, bool waitForLock) {
    int id = 0;
    if (!waitForLock)
        sqlite3_busy_handler(db.get(), nullptr, nullptr);
    int rc = readApplicationId(db.get(), id);
    if (!waitForLock) {
        installWait(db.get(), options);
        if ((rc & 0xFF) == SQLITE_BUSY)
            return false;
    }
    if (rc == SQLITE_READONLY_ROLLBACK) {
        db.reset();
        finishInterruptedUpdate(path, options);
        db = openFile(path, options);
        rc = readApplicationId(db.get(), id);
    }
    if ((rc & 0xFF) == SQLITE_NOTADB || (rc == SQLITE_OK && id != kKeyDatabaseApplicationId))
        throw OdbcError("08001", "The file \"" + path + "\" is not a key database.", SQLITE_NOTADB);
    if (rc != SQLITE_OK && BusyWait::cancelledOnThisThread())
        throw sqliteError(db.get(), rc); // the wait for another program's lock was cancelled: HY008
    if (rc != SQLITE_OK)
        throw OdbcError("08001",
                        "Cannot read the key database file \"" + path + "\" (" + sqlite3_errmsg(db.get()) + ").", rc);
    // The journal is the writers' to choose: a reader cannot change it, and a file
    // another program left in WAL mode is read as it is until a writer switches it back.
    const std::string journal = options.readOnly
                                    ? std::string()
                                    : "PRAGMA journal_mode=" + journalModeFor(path) +
                                          "; PRAGMA journal_size_limit=" + std::to_string(kKeptJournalBytes) + "; ";
    execOrThrow(db.get(),
                journal + "PRAGMA synchronous=" + syncLevelName(options.sync) + "; PRAGMA locking_mode=NORMAL");
    return true;
}

} // namespace qdb::driver
