// Connection entry points: connecting by data source or connect string,
// disconnecting, connection attributes and transactions.
#include "driver/Buffers.h"
#include "driver/ConnectString.h"
#include "driver/EntryPoint.h"
#include "driver/KeyDatabaseFile.h"
#include "driver/SqliteErrors.h"
#include "driver/Statement.h"
#include "driver/Utf8.h"

#include <odbcinst.h>

#include <algorithm>
#include <filesystem>

namespace qdb::driver {

namespace {

// Keywords a data source may give, read from odbc.ini when the connect string lacks them.
const char* const kDataSourceKeywords[] = {"DBQ", "DEFAULTDIR", "SYNC", "READONLY", "BUSYTIMEOUT"};

// The call's count sizes the string first, and a zero or negative count leaves it empty, which
// connect treats as a key that was not given. The final copy stops at the first NUL, so no padding
// from the 16384-byte buffer reaches the caller.
std::string profileValue(const std::string& dsn, const char* key) {
    std::string buffer(16384, '\0');
    int n =
        SQLGetPrivateProfileString(dsn.c_str(), key, "", buffer.data(), static_cast<int>(buffer.size()), "odbc.ini");
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return std::string(buffer.c_str());
}

// Any other word, an empty value included, counts as false, so a misspelt READONLY does not make
// the connection read-only.
bool isTrue(const std::string& value) {
    std::string v = asciiUpper(value);
    return v == "1" || v == "YES" || v == "TRUE" || v == "ON";
}

// Merges the data source into the attributes, opens the file and only then fills in dbc. The
// attributes come as a copy, so what is added here does not show in the caller's set. Failures are
// thrown before dbc.db is assigned, which leaves the connection unopened.
void connect(Dbc& dbc, Attributes attributes) {
    if (dbc.connected())
        throw OdbcError("08002", "Connection name in use.", SQLITE_MISUSE);
    std::string dsn = attributes.get("DSN").value_or("");
    if (!dsn.empty()) {
        // The connect string wins: odbc.ini is asked only for keywords it lacks. With DBQ=a.db in
        // the string and DBQ=b.db in the data source, a.db is opened.
        for (const char* key : kDataSourceKeywords)
            if (!attributes.has(key)) {
                std::string value = profileValue(dsn, key);
                if (!value.empty())
                    attributes.set(key, value);
            }
    }
    std::string dbq = attributes.get("DBQ").value_or("");
    if (dbq.empty())
        throw OdbcError("08001",
                        dsn.empty() ? "No key database file was given: the connect string needs DBQ=<file>."
                                    : "The data source \"" + dsn + "\" names no key database file (DBQ).",
                        SQLITE_CANTOPEN);
    // DEFAULTDIR matters only for a relative DBQ: "keys.db" with "/data" becomes "/data/keys.db",
    // while "/x/keys.db" stays as it is.
    std::string defaultDir = attributes.get("DEFAULTDIR").value_or("");
    if (!defaultDir.empty() && std::filesystem::path(dbq).is_relative())
        dbq = (std::filesystem::path(defaultDir) / dbq).string();
    OpenOptions options;
    // The parsers report bad text with std::invalid_argument, which is turned into an OdbcError
    // here so that the caller gets an SQLSTATE.
    try {
        if (auto level = attributes.get("SYNC"))
            options.sync = parseSyncLevel(*level);
        if (auto seconds = attributes.get("BUSYTIMEOUT"))
            options.busyTimeoutSeconds = parseBusyTimeout(*seconds);
    } catch (const std::invalid_argument& e) {
        throw OdbcError("HY024", std::string("Invalid attribute value: ") + e.what(), SQLITE_MISUSE);
    }
    // Either source is enough to make the file read-only; READONLY=0 does not undo an access mode
    // of SQL_MODE_READ_ONLY set earlier on the handle.
    options.readOnly = isTrue(attributes.get("READONLY").value_or("")) || dbc.accessMode == SQL_MODE_READ_ONLY;
    // This points into dbc, and the options are kept in dbc.openOptions below, so the Dbc must
    // stay at its address for as long as the options are in use.
    options.busyWait = &dbc.busyWait;
    std::string path = locateKeyDatabase(dbq);
    // While another program's lock keeps the file from being read the connect
    // does not wait for it: nothing could end that wait (unixODBC hands on a
    // connection's SQLCancelHandle, but crashes on one that comes before it
    // has loaded the driver). The first statement reads it instead.
    SqliteDb db = openKeyDatabaseFile(path, options);
    // The last argument says whether to wait for a lock: false here, true in Dbc::file(), which
    // makes up for a read that could not be done now. The local db is moved into dbc only after
    // this call, so an exception from it does not leave a half-opened connection.
    dbc.firstReadPending = !readKeyDatabase(db, path, options, false);
    dbc.db = std::move(db);
    dbc.openOptions = options;
    dbc.path = path;
    dbc.dataSource = dsn;
}

// The message is freed before the throw, or it would leak; sqlite3_free accepts null, so success
// needs no separate path. The error is built from the connection and the result code instead of
// this text.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

// Shared by SQLEndTran and the switch back to autocommit. It uses dbc.db directly and not file(),
// so ending a transaction does not set off a pending first read.
void endTransaction(Dbc& dbc, SQLSMALLINT completion) {
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
        throw OdbcError("HY012", "Invalid transaction operation code.", SQLITE_MISUSE);
    if (!dbc.connected())
        throw OdbcError("08003", "Connection not open.", SQLITE_MISUSE);
    // SQLite gives non-zero here while no BEGIN is in force. COMMIT or ROLLBACK would then be an
    // SQL error, but ODBC callers may end a transaction that never started, so it counts as
    // success.
    if (sqlite3_get_autocommit(dbc.db.get()))
        return; // no transaction open
    exec(dbc.db.get(), completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
}

// ODBC passes integer attributes in the pointer argument itself, so the pointer's bits are the
// value and it must not be dereferenced.
SQLULEN integerAttribute(SQLPOINTER value) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value)); }

// Settings are kept in dbc even when it is not connected, so they can be made before connecting.
// The integer v is computed for every attribute but means something only for the integer ones; the
// trace file uses value as a text pointer.
SQLRETURN setConnectAttr(Dbc& dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    SQLULEN v = integerAttribute(value);
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        if (v != SQL_AUTOCOMMIT_ON && v != SQL_AUTOCOMMIT_OFF)
            throw OdbcError("HY024", "Invalid attribute value for SQL_ATTR_AUTOCOMMIT.", SQLITE_MISUSE);
        // Back to autocommit: the open transaction is committed, as ODBC asks.
        if (v == SQL_AUTOCOMMIT_ON && !dbc.autocommit && dbc.connected())
            endTransaction(dbc, SQL_COMMIT);
        // The flag changes after the commit: if the commit throws, the connection stays in
        // manual-commit mode with autocommit still false. Turning autocommit off only records the
        // mode and begins no transaction here.
        dbc.autocommit = v == SQL_AUTOCOMMIT_ON;
        return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
        // connect reads this when it builds the open options; setting it here does not reopen a
        // file that is already open.
        dbc.accessMode = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
        dbc.loginTimeout = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        dbc.connectionTimeout = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_PACKET_SIZE:
        dbc.packetSize = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_QUIET_MODE:
        dbc.quietMode = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_TRACE:
        dbc.trace = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_TRACEFILE:
        dbc.traceFile = inputText(static_cast<SQLCHAR*>(value), length);
        return SQL_SUCCESS;
    // The level is not stored, since getConnectAttr gives SQL_TXN_READ_COMMITTED whatever was
    // asked. Another level is answered with a warning and not an error, so that the application
    // carries on.
    case SQL_ATTR_TXN_ISOLATION:
        if (v != SQL_TXN_READ_COMMITTED) {
            dbc.diag.add("01S02", "Option value changed: the key database reads committed data.", 0);
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    // These are accepted without effect. In particular, setting the catalog does not switch files:
    // reading it back still gives the path of the open database.
    case SQL_ATTR_CURRENT_CATALOG:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ASYNC_ENABLE:
    case 115: // SQL_ATTR_ANSI_APP, sent by unixODBC: this driver is ANSI throughout
        return SQL_SUCCESS;
    default:
        throw OdbcError("HY092", "Invalid attribute/option identifier " + std::to_string(attribute) + ".",
                        SQLITE_MISUSE);
    }
}

// T fixes how many bytes are written, so each call names it explicitly to match the caller's
// variable: SQLUINTEGER is 4 bytes, SQLULEN is 8 on 64-bit platforms. A null target writes nothing
// and still succeeds.
template <class T>
SQLRETURN putInteger(T value, SQLPOINTER target) {
    if (target)
        *static_cast<T*>(target) = value;
    return SQL_SUCCESS;
}

SQLRETURN getConnectAttr(Dbc& dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                         SQLINTEGER* length) {
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        return putInteger<SQLUINTEGER>(dbc.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF, value);
    case SQL_ATTR_ACCESS_MODE:
        return putInteger<SQLUINTEGER>(dbc.accessMode, value);
    case SQL_ATTR_LOGIN_TIMEOUT:
        return putInteger<SQLUINTEGER>(dbc.loginTimeout, value);
    case SQL_ATTR_CONNECTION_TIMEOUT:
        return putInteger<SQLUINTEGER>(dbc.connectionTimeout, value);
    case SQL_ATTR_PACKET_SIZE:
        return putInteger<SQLUINTEGER>(dbc.packetSize, value);
    case SQL_ATTR_QUIET_MODE:
        return putInteger<SQLULEN>(dbc.quietMode, value);
    case SQL_ATTR_TRACE:
        return putInteger<SQLUINTEGER>(dbc.trace, value);
    case SQL_ATTR_TXN_ISOLATION:
        return putInteger<SQLUINTEGER>(SQL_TXN_READ_COMMITTED, value);
    // This tells only whether the handle has a database open; the file is not probed. SQL_CD_FALSE
    // means "not dead".
    case SQL_ATTR_CONNECTION_DEAD:
        return putInteger<SQLUINTEGER>(dbc.connected() ? SQL_CD_FALSE : SQL_CD_TRUE, value);
    case SQL_ATTR_AUTO_IPD:
        return putInteger<SQLUINTEGER>(SQL_FALSE, value);
    case SQL_ATTR_METADATA_ID:
        return putInteger<SQLUINTEGER>(SQL_FALSE, value);
    case SQL_ATTR_ASYNC_ENABLE:
        return putInteger<SQLULEN>(SQL_ASYNC_ENABLE_OFF, value);
    case SQL_ATTR_CURRENT_CATALOG:
        return copyText(dbc.path, value, bufferLength, length, &dbc.diag);
    case SQL_ATTR_TRACEFILE:
        return copyText(dbc.traceFile, value, bufferLength, length, &dbc.diag);
    default:
        throw OdbcError("HY092", "Invalid attribute/option identifier " + std::to_string(attribute) + ".",
                        SQLITE_MISUSE);
    }
}

} // namespace

// Gives the SQLite handle after making up for a first read that connect put off. The flag is
// cleared only once the read returns, so if it throws, the next call tries again.
sqlite3* Dbc::file() {
    if (!connected())
        throw OdbcError("08003", "Connection not open.", SQLITE_MISUSE);
    if (firstReadPending) {
        readKeyDatabase(db, path, openOptions, true);
        firstReadPending = false;
    }
    return db.get();
}

} // namespace qdb::driver

using namespace qdb::driver;

QDB_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* /*user*/,
                                        SQLSMALLINT /*userLength*/, SQLCHAR* /*password*/,
                                        SQLSMALLINT /*passwordLength*/) {
    // A key database has no users: a user name and password are accepted and ignored.
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) {
        Attributes attributes;
        std::string name = inputText(dsn, dsnLength);
        if (name.empty())
            throw OdbcError("IM002", "Data source name not found and no default driver specified.", SQLITE_MISUSE);
        // DSN is the only attribute given, so connect takes everything else, the file name
        // included, from the data source.
        attributes.set("DSN", name);
        connect(dbc, attributes);
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND /*window: no dialogs*/, SQLCHAR* in,
                                              SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                                              SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) {
        // No dialog is ever shown, so the four valid modes behave alike. This check and the one on
        // outMax come before connect, so that a bad argument does not leave a connection open.
        if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_PROMPT &&
            completion != SQL_DRIVER_COMPLETE_REQUIRED)
            throw OdbcError("HY110", "Invalid driver completion.", SQLITE_MISUSE);
        if (outMax < 0)
            throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
        std::string text = inputText(in, inLength);
        Attributes attributes = Attributes::fromConnectString(text);
        connect(dbc, attributes);
        // This is the caller's set as parsed, without the values connect read from odbc.ini into
        // its copy. The connection is already open by now, even if the text does not fit in out.
        return copyText(attributes.toConnectString(), out, outMax, outLength, &dbc.diag);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) {
        if (!dbc.connected())
            throw OdbcError("08003", "Connection not open.", SQLITE_MISUSE);
        // Refused only in manual-commit mode, where the application must decide what becomes of
        // its changes. With autocommit on, a transaction still open does not stop the disconnect.
        if (!dbc.autocommit && !sqlite3_get_autocommit(dbc.db.get()))
            throw OdbcError("25000", "Invalid transaction state: commit or roll back before disconnecting.",
                            SQLITE_MISUSE);
        // Statements go before the database, because SQLite cannot finish closing a database while
        // prepared statements on it remain. Settings such as autocommit and accessMode are left
        // alone and apply to the next connect on this handle.
        dbc.statements.clear();
        dbc.db.reset();
        dbc.firstReadPending = false;
        dbc.path.clear();
        dbc.dataSource.clear();
        return SQL_SUCCESS;
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER length) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) { return setConnectAttr(dbc, attribute, value, length); });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER bufferLength, SQLINTEGER* length) {
    return entry<Dbc>(hdbc, HandleKind::Dbc,
                      [&](Dbc& dbc) { return getConnectAttr(dbc, attribute, value, bufferLength, length); });
}

QDB_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion) {
    if (handleType == SQL_HANDLE_DBC)
        return entry<Dbc>(handle, HandleKind::Dbc, [&](Dbc& dbc) {
            endTransaction(dbc, completion);
            return SQL_SUCCESS;
        });
    if (handleType == SQL_HANDLE_ENV)
        return entry<Env>(handle, HandleKind::Env, [&](Env& env) {
            SQLRETURN rc = SQL_SUCCESS;
            for (const auto& dbc : env.connections) {
                // The handle given to entry is the environment, so each connection's own mutex is
                // taken here to keep its other calls out while its transaction ends.
                std::lock_guard guard(dbc->mutex);
                // endTransaction would throw 08003 for an unconnected handle, and one idle handle
                // would then fail the whole call.
                if (!dbc->connected())
                    continue;
                try {
                    endTransaction(*dbc, completion);
                } catch (const OdbcError& e) {
                    // A failure is recorded on the environment, the handle the caller will ask,
                    // and the loop goes on. The connections are not ended as one unit: after
                    // SQL_ERROR some may already be committed.
                    env.diag.add(e.record);
                    rc = SQL_ERROR;
                }
            }
            return rc;
        });
    return SQL_INVALID_HANDLE;
}

QDB_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                                          SQLINTEGER outMax, SQLINTEGER* outLength) {
    return entry<Dbc>(hdbc, HandleKind::Dbc, [&](Dbc& dbc) {
        if (!in)
            throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
        // Only the text is translated; nothing is prepared or run, and dbc serves just for
        // diagnostics.
        return copyText(translateStatement(inputText(in, inLength)).sql, out, outMax, outLength, &dbc.diag);
    });
}
