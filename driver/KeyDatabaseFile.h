// The key database file: creating an empty one, finding it (names match
// without regard to case when the exact one is missing), opening it with the
// durability and locking settings the driver relies on.
#pragma once

#include "driver/SqliteHandles.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace qdb::driver {

// The SQLite header's application id that marks a key database ("QDKD").
inline constexpr int kKeyDatabaseApplicationId = 0x51444B44;
inline constexpr int kKeyDatabaseFormat = 1;

// How far a committed statement is flushed before the call returns. Every level
// survives the death of the process (a returned commit is in the kernel's
// cache); only FULL also survives a power loss or a crash of the system. FULL
// is the default: a rebuild writes its key table in one transaction, whose few
// syncs cost nothing measurable beside its rows (bench_driver_insert: 2,778 rows
// in 22 ms at every level). A program that commits row by row pays about 0.6 ms
// a row for it instead of 0.04 ms, and may ask for SYNC=OFF.
enum class SyncLevel { Off, Normal, Full };
// "OFF", "NORMAL", "FULL" (any case); throws std::invalid_argument otherwise.
SyncLevel parseSyncLevel(const std::string& text);
const char* syncLevelName(SyncLevel level);
inline constexpr SyncLevel kDefaultSyncLevel = SyncLevel::Full;

// How long a statement waits for another program's lock on the file before it
// fails as busy (HYT00): BUSYTIMEOUT=seconds in the connect string or data source.
inline constexpr int kDefaultBusyTimeoutSeconds = 10;
inline constexpr int kMaxBusyTimeoutSeconds = 86400;
// A whole number of seconds, 0 (fail at once) to a day; throws
// std::invalid_argument otherwise.
int parseBusyTimeout(const std::string& text);

class BusyWait;

struct OpenOptions {
    bool readOnly = false;
    SyncLevel sync = kDefaultSyncLevel;
    int busyTimeoutSeconds = kDefaultBusyTimeoutSeconds;
    // The connection's own wait, which a SQLCancel ends; none: SQLite's plain timeout.
    BusyWait* busyWait = nullptr;
};

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The folder the file was to go in is missing, or is no folder.
struct FolderError : FileError {
    using FileError::FileError;
};

// Creates a new, valid, empty key database; never touches an existing file.
// Throws FileError with a readable text.
void createKeyDatabase(const std::string& path);

// The existing file that path names: path itself, or else the one file of its
// folder whose name matches without regard to case. Throws OdbcError (08001).
std::string locateKeyDatabase(const std::string& path);

// Opens a key database in two steps: the file opened, nothing read yet; then
// its first read (the check that it is a key database, an interrupted update
// played back, the journal set), which throws OdbcError (08001 for a file that
// is not a key database, HY008 for a wait cancelled). Without waitForLock a
// read that another program's lock keeps from the file now returns false,
// nothing done, to be done again later with the wait.
SqliteDb openKeyDatabaseFile(const std::string& path, const OpenOptions& options);
bool readKeyDatabase(SqliteDb& db, const std::string& path, const OpenOptions& options, bool waitForLock);

} // namespace qdb::driver
