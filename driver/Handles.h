// The driver's handle objects (environment, connection, descriptor; the
// statement is in Statement.h) and the registry that tells a live handle of a
// given kind from anything else a caller may pass.
#pragma once

#include "driver/BusyWait.h"
#include "driver/Diagnostics.h"
#include "driver/KeyDatabaseFile.h"
#include "driver/SqliteHandles.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qdb::driver {

enum class HandleKind : std::uint32_t { Env = 0x51454E56, Dbc = 0x51444243, Stmt = 0x51535448, Desc = 0x51445343 };

struct Handle {
    explicit Handle(HandleKind k);
    virtual ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The lock an entry point holds while it works on this handle.
    virtual std::recursive_mutex& lock() = 0;

    const HandleKind kind;
    Diagnostics diag;
};

struct Stmt;
struct Env;

// Frees the handle h that the list owns; the caller holds the owner's lock.
template <class T>
void freeOwned(std::vector<std::unique_ptr<T>>& owned, const T* h) {
    std::erase_if(owned, [h](const std::unique_ptr<T>& p) { return p.get() == h; });
}

struct Dbc final : Handle {
    // Both out of line, where Stmt is complete.
    explicit Dbc(Env& e);
    ~Dbc() override;
    std::recursive_mutex& lock() override { return mutex; }
    bool connected() const { return db != nullptr; }
    // The connected file for a statement, its first read done: a connect that
    // found another program's lock on the file left that read to the first
    // statement, which waits for the lock as statements do (SQLCancel ends it).
    // Throws OdbcError (08003 when not connected).
    sqlite3* file();

    std::recursive_mutex mutex;
    Env& env;
    BusyWait busyWait; // before db, which calls it until it closes
    SqliteDb db;
    std::string path;       // the key database file in use
    std::string dataSource; // DSN, when connected through one
    OpenOptions openOptions;
    bool firstReadPending = false;
    // Declared after db: the statements are finalized before it closes.
    std::vector<std::unique_ptr<Stmt>> statements;

    bool autocommit = true;
    SQLUINTEGER accessMode = SQL_MODE_READ_WRITE;
    SQLUINTEGER loginTimeout = 0;
    SQLUINTEGER connectionTimeout = 0;
    SQLUINTEGER packetSize = 0;
    SQLUINTEGER quietMode = 0;
    SQLUINTEGER trace = SQL_OPT_TRACE_OFF;
    std::string traceFile;
};

struct Env final : Handle {
    Env() : Handle(HandleKind::Env) {}
    std::recursive_mutex& lock() override { return mutex; }

    std::recursive_mutex mutex;
    SQLINTEGER odbcVersion = SQL_OV_ODBC3;
    std::vector<std::unique_ptr<Dbc>> connections;
};

// Descriptors exist as the statement's four implicit ones; their fields are
// read through the statement functions.
struct Desc final : Handle {
    explicit Desc(Stmt& s) : Handle(HandleKind::Desc), stmt(s) {}
    std::recursive_mutex& lock() override;
    Stmt& stmt;
};

// Gives the live handle of that kind, or nullptr for anything else (null,
// freed, another kind, garbage) without touching the memory it points at.
Handle* findHandle(const void* handle, HandleKind kind);
template <class T>
T* find(const void* handle, HandleKind kind) {
    return static_cast<T*>(findHandle(handle, kind));
}

} // namespace qdb::driver
