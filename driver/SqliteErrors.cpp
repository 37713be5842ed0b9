#include "driver/SqliteErrors.h"

#include "driver/BusyWait.h"
#include "driver/SqlTranslation.h"
#include "driver/SqliteHandles.h"

#include <cerrno>
#include <optional>
#include <string>

namespace qdb::driver {

namespace {

// rfind from position 0 can match only at the very start, so the rest of a long message is not
// searched.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// SQLite names tables of the one database "main.X".
std::string withoutSchema(std::string name) {
    // "main.Keys" becomes "Keys"; a name with another schema in front is kept as it is.
    if (startsWith(name, "main."))
        name.erase(0, 5);
    return name;
}

// Takes all that follows the first ": ", so "UNIQUE constraint failed: Keys.Id" gives "Keys.Id"
// and a list of several columns stays whole. A message without the separator gives an empty
// string.
std::string afterColon(const std::string& message) {
    size_t colon = message.find(": ");
    return colon == std::string::npos ? std::string() : withoutSchema(message.substr(colon + 2));
}

// A stored index name "<table>.<index>" as Access names it.
std::string indexName(const std::string& stored) {
    // The first dot separates the two parts, as an Access table name holds none: "Keys.ById" reads
    // "ById of table Keys". An index name without a dot did not come from storedIndexName and is
    // shown unchanged.
    size_t dot = stored.find('.');
    return dot == std::string::npos ? stored : stored.substr(dot + 1) + " of table " + stored.substr(0, dot);
}

// The name of one of the driver's own CHECK constraints in SQLite's message
// ("qdb:..." to the end), whatever SQLite's words around it.
std::string ownConstraintName(const std::string& message) {
    size_t at = message.find("qdb:");
    return at == std::string::npos ? std::string() : message.substr(at);
}

// A statement passed through to SQLite (SELECT, INSERT, UPDATE, DELETE) that
// names a missing table or field: SQLite tells them apart by its message only
// (both are SQLITE_ERROR), so its words are read here and nowhere else; the
// driver's own statements are told from the catalogue (statementError).
std::optional<OdbcError> missingName(const std::string& text, int code) {
    if (startsWith(text, "no such table: "))
        return OdbcError("42S02", "The table " + afterColon(text) + " does not exist.", code);
    if (startsWith(text, "no such column: "))
        return OdbcError("42S22", "The field " + afterColon(text) + " does not exist.", code);
    return std::nullopt;
}

// Whether the one-row query finds a row; nullopt when it cannot tell.
std::optional<bool> found(sqlite3* db, const char* sql, const std::string& first, const std::string& second = {}) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return std::nullopt;
    SqliteStatement query(raw);
    sqlite3_bind_text(raw, 1, first.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(raw) > 1)
        sqlite3_bind_text(raw, 2, second.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::nullopt;
}

// Names compare as SQLite compares them: ASCII letters without regard to case.
std::optional<bool> hasTable(sqlite3* db, const std::string& table) {
    return found(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", table);
}
std::optional<bool> hasIndex(sqlite3* db, const std::string& stored) {
    return found(db, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1 COLLATE NOCASE", stored);
}
std::optional<bool> hasField(sqlite3* db, const std::string& table, const std::string& field) {
    return found(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", table, field);
}

// The refusal of a CREATE or DROP as the catalogue explains it.
std::optional<OdbcError> catalogueError(sqlite3* db, const Translation& t, int code) {
    auto missingTable = [&] { return OdbcError("42S02", "The table " + t.table + " does not exist.", code); };
    switch (t.kind) {
    case StatementKind::DropTable:
        if (hasTable(db, t.table) == false)
            return missingTable();
        break;
    case StatementKind::CreateTable:
        if (hasTable(db, t.table) == true)
            return OdbcError("42S01", "The table " + t.table + " already exists.", code);
        break;
    case StatementKind::CreateIndex:
        if (hasTable(db, t.table) == false)
            return missingTable();
        if (hasIndex(db, t.index) == true)
            return OdbcError("42S11", "The index " + indexName(t.index) + " already exists.", code);
        for (const auto& field : t.columns)
            if (hasField(db, t.table, field) == false)
                return OdbcError("42S22", "The field " + field + " does not exist.", code);
        break;
    case StatementKind::DropIndex:
        if (hasIndex(db, t.index) == false)
            return OdbcError("42S12", "The index " + indexName(t.index) + " does not exist.", code);
        break;
    default:
        break;
    }
    return std::nullopt;
}

// SQLite says "disk I/O error" for a write that the system refused; why it
// refused is what the user can act on.
const char* whyAWriteFailed(int error) {
    // The argument is the system's errno. Null means that the cause is not one of these, and
    // sqliteError then goes on to its general messages.
    switch (error) {
    case EFBIG:
        return "The key database or its journal cannot grow past the file size limit of this process "
               "(ulimit -f); nothing was stored";
    case ENOSPC:
        return "The disk of the key database is full; nothing was stored";
    case EDQUOT:
        return "The disk quota of this user is used up on the disk of the key database; nothing was stored";
    default:
        return nullptr;
    }
}

// The primary codes whose meaning needs nothing more than the code.
struct Meaning {
    int code;
    const char* sqlstate;
    const char* message;
};
const Meaning kMeanings[] = {
    {SQLITE_AUTH, "42000", "The key database does not take this statement"},
    {SQLITE_BUSY, "HYT00", "The key database is locked by another program; try again later"},
    {SQLITE_LOCKED, "HY000", "The table is in use by another statement of this connection"},
    {SQLITE_MISMATCH, "22018", "Data type mismatch"},
    {SQLITE_TOOBIG, "22001", "String data, right truncated"},
    {SQLITE_RANGE, "07009", "Invalid parameter number"},
    {SQLITE_NOMEM, "HY001", "Memory allocation error"},
    {SQLITE_INTERRUPT, "HY008", "Operation canceled"},
    {SQLITE_FULL, "HY000", "The disk of the key database is full"},
};

} // namespace

OdbcError sqliteError(sqlite3* db, int rc) {
    int code = db ? sqlite3_extended_errcode(db) : rc;
    if (code == SQLITE_OK)
        code = rc;
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string detail = " (SQLite: " + text + ")";
    if ((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_FULL)
        if (const char* why = db ? whyAWriteFailed(sqlite3_system_errno(db)) : nullptr)
            return OdbcError("HY000", why + detail, code);
    if ((code & 0xFF) == SQLITE_BUSY && BusyWait::cancelledOnThisThread())
        return OdbcError("HY008", "Operation canceled while waiting for another program's lock on the key database",
                         code);
    switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_CHECK) {
            if (auto meaning = explainCheckConstraint(ownConstraintName(text)))
                return OdbcError(meaning->sqlstate, meaning->message, code);
            return OdbcError("23000", "Integrity constraint violation: a check of the table failed" + detail, code);
        }
        if (code == SQLITE_CONSTRAINT_NOTNULL)
            return OdbcError("23000",
                             "Integrity constraint violation: field " + afterColon(text) +
                                 " may not be empty (NOT NULL); nothing was stored.",
                             code);
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            return OdbcError("23000",
                             "Integrity constraint violation: the value of " + afterColon(text) +
                                 " duplicates one already stored; nothing was stored.",
                             code);
        return OdbcError("23000", "Integrity constraint violation" + detail, code);
    case SQLITE_ERROR:
        if (auto missing = missingName(text, code))
            return *missing;
        return OdbcError("42000", "Syntax error or access violation" + detail, code);
    case SQLITE_READONLY:
        // SQLite writes nothing into a file that another has since renamed or deleted.
        if (code == SQLITE_READONLY_DBMOVED)
            return OdbcError("HY000",
                             "The key database file was replaced or removed since this connection opened it; "
                             "nothing was written: connect again to write the file now there" +
                                 detail,
                             code);
        return OdbcError("HY000", "The key database cannot be written" + detail, code);
    default:
        for (const auto& m : kMeanings)
            if (m.code == (code & 0xFF))
                return OdbcError(m.sqlstate, m.message + detail, code);
        return OdbcError("HY000", "General error" + detail, code);
    }
}

OdbcError statementError(sqlite3* db, int rc, const Translation& statement) {
    OdbcError error = sqliteError(db, rc); // before the catalogue is read, which replaces SQLite's last error
    if (db && (error.record.native & 0xFF) == SQLITE_ERROR)
        if (auto explained = catalogueError(db, statement, error.record.native))
            return *explained;
    return error;
}

} // namespace qdb::driver
