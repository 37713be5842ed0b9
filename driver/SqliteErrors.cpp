/*
 * Turns a failed SQLite call into an OdbcError that the caller gets back and may throw. The
 * SQLSTATE comes from the extended result code where that says enough; for constraint failures and
 * the generic SQLITE_ERROR, sqliteError also reads SQLite's English message. The small string
 * helpers cut table, index and field names out of that message and bring them into the form Access
 * uses. Code, message and system error are read from the connection, so sqliteError has to run
 * before another call on that connection replaces them.
 */
#include "driver/SqliteErrors.h"

#include "driver/SqlTranslation.h"

#include <cerrno>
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

// "table X already exists" → X
std::string between(const std::string& message, const char* prefix, const char* suffix) {
    // The caller has already checked the prefix, so its length is where the name begins. For
    // "table Keys already exists" b is 6 and e is 10, which cuts out the four characters "Keys".
    size_t b = std::string(prefix).size();
    // The last occurrence counts, so a name that itself contains the suffix text is not cut short.
    size_t e = message.rfind(suffix);
    // Without the test of e < b the unsigned subtraction would wrap: "table already exists" has
    // its suffix at 5, before b = 6. The whole message is returned then.
    return e == std::string::npos || e < b ? message : withoutSchema(message.substr(b, e - b));
}

// A stored index name "<table>.<index>" as Access names it.
std::string indexName(const std::string& stored) {
    // The first dot separates the two parts, as an Access table name holds none: "Keys.ById" reads
    // "ById of table Keys". An index name without a dot did not come from storedIndexName and is
    // shown unchanged.
    size_t dot = stored.find('.');
    return dot == std::string::npos ? stored : stored.substr(dot + 1) + " of table " + stored.substr(0, dot);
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

} // namespace

OdbcError sqliteError(sqlite3* db, int rc) {
    // Without a connection, rc is all there is to go by, and it may be only a primary code.
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // The connection may hold no error although the caller has a failing rc; rc then decides, or
    // the switch would see SQLITE_OK.
    if (code == SQLITE_OK)
        code = rc;
    // Copied into a string at once, because SQLite may overwrite its message buffer at the next
    // call on the connection.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string detail = " (SQLite: " + text + ")";
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF is 10, SQLITE_IOERR. This comes before the switch so that a known system cause wins
    // over the general text; with no known cause, control falls through to the switch.
    if ((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_FULL)
        if (const char* why = db ? whyAWriteFailed(sqlite3_system_errno(db)) : nullptr)
            return OdbcError("HY000", why + detail, code);
    switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_CHECK) {
            // SQLite puts the constraint's name after the colon. A name that
            // explainCheckConstraint does not know gives no value, and the general 23000 below
            // answers with SQLite's own text.
            if (auto meaning = explainCheckConstraint(afterColon(text)))
                return OdbcError(meaning->sqlstate, meaning->message, code);
            return OdbcError("23000", "Integrity constraint violation: a check of the table failed" + detail, code);
        }
        if (code == SQLITE_CONSTRAINT_NOTNULL)
            return OdbcError("23000",
                             "Integrity constraint violation: field " + afterColon(text) +
                                 " may not be empty (NOT NULL); nothing was stored.",
                             code);
        // Both codes carry the same kind of message, naming the fields as "table.field", so one
        // text serves for a unique index and a primary key.
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            return OdbcError("23000",
                             "Integrity constraint violation: the value of " + afterColon(text) +
                                 " duplicates one already stored; nothing was stored.",
                             code);
        return OdbcError("23000", "Integrity constraint violation" + detail, code);
    // SQLITE_ERROR covers many unrelated failures, so only the wording tells them apart. The
    // prefixes must match SQLite's messages exactly; a text that matches none ends as 42000.
    case SQLITE_ERROR:
        if (startsWith(text, "no such table: "))
            return OdbcError("42S02", "The table " + afterColon(text) + " does not exist.", code);
        if (startsWith(text, "table ") && text.find(" already exists") != std::string::npos)
            return OdbcError("42S01", "The table " + between(text, "table ", " already exists") + " already exists.",
                             code);
        if (startsWith(text, "index ") && text.find(" already exists") != std::string::npos)
            return OdbcError("42S11",
                             "The index " + indexName(between(text, "index ", " already exists")) + " already exists.",
                             code);
        if (startsWith(text, "no such index: "))
            return OdbcError("42S12", "The index " + indexName(afterColon(text)) + " does not exist.", code);
        if (startsWith(text, "no such column: "))
            return OdbcError("42S22", "The field " + afterColon(text) + " does not exist.", code);
        if (startsWith(text, "duplicate column name: "))
            return OdbcError("42S21", "The field " + afterColon(text) + " is defined twice.", code);
        if (text.find("not authorized") != std::string::npos)
            return OdbcError("42000", "The key database does not take this statement" + detail, code);
        return OdbcError("42000", "Syntax error or access violation" + detail, code);
    // SQLITE_BUSY comes from a lock held by another connection, SQLITE_LOCKED from a conflict
    // within this one, hence the two different messages.
    case SQLITE_BUSY:
        return OdbcError("HYT00", "The key database is locked by another program; try again later" + detail, code);
    case SQLITE_LOCKED:
        return OdbcError("HY000", "The table is in use by another statement of this connection" + detail, code);
    case SQLITE_READONLY:
        // SQLite writes nothing into a file that another has since renamed or deleted.
        if (code == SQLITE_READONLY_DBMOVED)
            return OdbcError("HY000",
                             "The key database file was replaced or removed since this connection opened it; "
                             "nothing was written: connect again to write the file now there" +
                                 detail,
                             code);
        return OdbcError("HY000", "The key database cannot be written" + detail, code);
    case SQLITE_MISMATCH:
        return OdbcError("22018", "Data type mismatch" + detail, code);
    case SQLITE_TOOBIG:
        return OdbcError("22001", "String data, right truncated" + detail, code);
    case SQLITE_RANGE:
        return OdbcError("07009", "Invalid parameter number" + detail, code);
    case SQLITE_NOMEM:
        return OdbcError("HY001", "Memory allocation error" + detail, code);
    case SQLITE_INTERRUPT:
        return OdbcError("HY008", "Operation canceled" + detail, code);
    // Reached only when the system error gave no known cause or there was no connection to ask.
    case SQLITE_FULL:
        return OdbcError("HY000", "The disk of the key database is full" + detail, code);
    // An I/O error without a known system cause also ends here.
    default:
        return OdbcError("HY000", "General error" + detail, code);
    }
}

} // namespace qdb::driver
