// Preparing and executing statements on the key database.
#include "driver/Conversion.h"
#include "driver/SqliteErrors.h"
#include "driver/Statement.h"
#include "driver/Utf8.h"

#include <cstring>
#include <optional>

namespace qdb::driver {

namespace {

// As many as SQLite itself gives a statement whose tables changed under it.
constexpr int kSchemaAttempts = 50;

// What a caller's statement may do: no attaching other files, no pragmas, no
// virtual tables (the translated statements never need them).
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
    // SQLite calls this while it compiles a statement, once for each action the statement would
    // take; a denial makes the prepare fail, so a refused statement never gets to run.
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    // Transactions are opened by beginIfManualCommit, not by SQL text. Its own BEGIN passes
    // because prepareStatement has removed the authorizer by then.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

sqlite3* databaseOf(Stmt& s) { return s.dbc.file(); }

bool onlyBlank(const char* tail, sqlite3* db) {
    if (!tail)
        return true;
    while (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n' || *tail == ';')
        ++tail;
    if (!*tail)
        return true;
    // Comments only: SQLite prepares them to no statement.
    sqlite3_stmt* rest = nullptr;
    // The rest is compiled but not stepped, so a second statement is detected without taking
    // effect. "SELECT 1; -- end" passes, "SELECT 1; SELECT 2" does not, and text that fails to
    // compile counts as not blank.
    int rc = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
    bool blank = rc == SQLITE_OK && rest == nullptr;
    sqlite3_finalize(rest);
    return blank;
}

std::vector<ColumnInfo> describeColumns(sqlite3* db, sqlite3_stmt* stmt) {
    std::vector<ColumnInfo> columns;
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char* declared = sqlite3_column_decltype(stmt, i);
        // SQLite gives no declared type for an expression such as a sum. Those columns keep the
        // defaults until describeExpressions has rows to look at.
        ColumnInfo c = declared ? describeDeclaredType(declared) : ColumnInfo{};
        const char* name = sqlite3_column_name(stmt, i);
        c.name = name ? name : "";
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        if (table && origin) {
            c.tableName = table;
            c.baseName = origin;
            int notNull = 0, primaryKey = 0, autoIncrement = 0;
            // If the lookup fails, nullable keeps the value it already had.
            if (sqlite3_table_column_metadata(db, "main", table, origin, nullptr, nullptr, &notNull, &primaryKey,
                                              &autoIncrement) == SQLITE_OK)
                c.nullable = notNull ? SQL_NO_NULLS : SQL_NULLABLE;
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

// An expression's column has no declared type: describe it by what it holds.
void describeExpressions(ResultSet& result, sqlite3_stmt* stmt) {
    // Runs after the rows are collected. Kinds are ranked text, blob, real, integer, so a column
    // holding 3 and 2.5 becomes DOUBLE, and one holding any text becomes VARCHAR. Rows dropped by
    // maxRows have no say.
    for (size_t i = 0; i < result.columns.size(); ++i) {
        if (sqlite3_column_decltype(stmt, static_cast<int>(i)))
            continue;
        bool anyText = false, anyReal = false, anyInteger = false, anyBlob = false, wide = false;
        size_t longest = 0;
        for (const auto& row : result.rows) {
            const Value& v = row[i];
            switch (v.type) {
            case Value::Type::Text:
                anyText = true;
                // Text is measured in characters and blobs in bytes; a column holding both takes
                // the larger figure.
                longest = std::max(longest, utf8Length(v.bytes));
                break;
            case Value::Type::Blob:
                anyBlob = true;
                longest = std::max(longest, v.bytes.size());
                break;
            case Value::Type::Real:
                anyReal = true;
                break;
            case Value::Type::Integer:
                anyInteger = true;
                // One value outside 32 bits widens the whole column: 3000000000 is above
                // 2147483647, so the column becomes BIGINT.
                wide = wide || v.integer < INT32_MIN || v.integer > INT32_MAX;
                break;
            case Value::Type::Null:
                break;
            }
        }
        ColumnInfo& c = result.columns[i];
        // No rows, or nothing but nulls, also lands here and gives VARCHAR of size 255. Longer
        // text raises the size, so 300 characters give 300.
        if (anyText || (!anyReal && !anyInteger && !anyBlob)) {
            c.sqlType = SQL_VARCHAR;
            c.typeName = "VARCHAR";
            c.size = std::max<size_t>(longest, 255);
        } else if (anyBlob) {
            c.sqlType = SQL_LONGVARBINARY;
            c.typeName = "LONGBINARY";
            c.size = std::max<size_t>(longest, 255);
        } else if (anyReal) {
            c.sqlType = SQL_DOUBLE;
            c.typeName = "DOUBLE";
            c.size = 15;
        } else {
            c.sqlType = wide ? SQL_BIGINT : SQL_INTEGER;
            c.typeName = wide ? "BIGINT" : "INTEGER";
            c.size = wide ? 19 : 10;
        }
    }
}

Value columnValue(sqlite3_stmt* stmt, int i) {
    // The type is asked for before the value is read, because SQLite's column readers may convert
    // the value and leave its type undefined.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return Value::of(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return Value::ofReal(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
        // Passing the length explicitly also keeps null characters inside the text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return Value::text(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
        Value v;
        v.type = Value::Type::Blob;
        // SQLite returns a null pointer for a blob of zero length; it is replaced by an empty
        // string so that the value stays an empty blob, not NULL.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        v.bytes.assign(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        return v;
    }
    default:
        return Value::null();
    }
}

// values outlives the statement's run: SQLite reads the bytes where they are.
void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Value& v) {
    int rc;
    switch (v.type) {
    case Value::Type::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case Value::Type::Integer:
        rc = sqlite3_bind_int64(stmt, index, v.integer);
        break;
    case Value::Type::Real:
        rc = sqlite3_bind_double(stmt, index, v.real);
        break;
    case Value::Type::Text:
        rc = sqlite3_bind_text64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    case Value::Type::Blob:
        rc = sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC);
        break;
    default:
        rc = SQLITE_MISUSE;
    }
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

bool isDataAtExecution(std::optional<SQLLEN> indicator) {
    return indicator && (*indicator == SQL_DATA_AT_EXEC || *indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

// Manual commit opens a transaction at the first statement that writes. A
// reader's SELECT runs in a read of its own that ends within the call: readers
// often leave autocommit off and never commit, and a transaction left open
// would keep a rebuild from ever committing.
void beginIfManualCommit(Stmt& s, sqlite3* db) {
    // sqlite3_get_autocommit is nonzero when no transaction is open, so a second writing statement
    // joins the one already begun.
    if (!s.dbc.autocommit && sqlite3_get_autocommit(db) && !sqlite3_stmt_readonly(s.prepared.get())) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, &message);
        // Freed before the throw below; the error is built from the connection and the code, not
        // from this text.
        sqlite3_free(message);
        if (rc != SQLITE_OK)
            throw sqliteError(db, rc);
    }
}

// One run of the statement with one set of parameter values.
void runOnce(Stmt& s, sqlite3* db, const std::vector<Value>& values, ResultSet* result) {
    sqlite3_stmt* stmt = s.prepared.get();
    // Bound where they are, so released before values goes.
    struct Unbind {
        sqlite3_stmt* stmt;
        ~Unbind() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } unbind{stmt};
    for (size_t i = 0; i < values.size(); ++i)
        bindValue(db, stmt, static_cast<int>(i + 1), values[i]);
    int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!result || (s.maxRows && result->rows.size() >= s.maxRows))
            continue;
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            row.push_back(columnValue(stmt, i));
        result->rows.push_back(std::move(row));
    }
    // Done or not, the reset releases the statement's lock on the file now.
    if (rc != SQLITE_DONE)
        throw statementError(db, rc, *s.translation);
}

std::vector<Value> parameterValues(Stmt& s, SQLULEN row, bool collected) {
    int count = sqlite3_bind_parameter_count(s.prepared.get());
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        auto it = s.parameters.find(static_cast<SQLUSMALLINT>(i));
        if (it == s.parameters.end())
            throw OdbcError("07002", "COUNT field incorrect: parameter " + std::to_string(i) + " is not bound.",
                            SQLITE_RANGE);
        if (collected) {
            auto put = s.putValues.find(static_cast<SQLUSMALLINT>(i));
            if (put != s.putValues.end()) {
                values.push_back(put->second ? Value::text(*put->second) : Value::null());
                if (put->second && it->second.cType == SQL_C_BINARY)
                    values.back().type = Value::Type::Blob;
                else if (put->second && !isValidUtf8(*put->second))
                    throw OdbcError("22018", "A text parameter is not valid UTF-8.", SQLITE_MISMATCH);
                continue;
            }
        }
        values.push_back(parameterValue(it->second, s, row));
    }
    return values;
}

// An array of parameter sets runs as one statement (SQL_PARC_NO_BATCH): a
// set that fails undoes the sets before it, and in autocommit the whole
// array is one transaction, not one a set.
class ParameterSetsUnit {
public:
    explicit ParameterSetsUnit(sqlite3* db) : db_(db) { exec("SAVEPOINT qdb_parameter_sets"); }
    ~ParameterSetsUnit() {
        if (!released_) {
            sqlite3_exec(db_, "ROLLBACK TO qdb_parameter_sets", nullptr, nullptr, nullptr);
            sqlite3_exec(db_, "RELEASE qdb_parameter_sets", nullptr, nullptr, nullptr);
        }
    }
    ParameterSetsUnit(const ParameterSetsUnit&) = delete;
    ParameterSetsUnit& operator=(const ParameterSetsUnit&) = delete;
    // Keeps the sets' work (commits it in autocommit).
    void release() {
        exec("RELEASE qdb_parameter_sets");
        released_ = true;
    }

private:
    void exec(const char* sql) {
        if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throw sqliteError(db_, rc);
    }
    sqlite3* db_;
    bool released_ = false;
};

// Runs the parameter sets but those to ignore; a result only for one set.
// More than one run as one unit: on a failure the failed set is
// SQL_PARAM_ERROR and the others SQL_PARAM_UNUSED (their work undone), and
// the sets processed count up to the failed one. Gives the rows changed.
SQLLEN runParameterSets(Stmt& s, sqlite3* db, SQLULEN sets, bool collected, ResultSet* result) {
    auto status = [&](SQLULEN row, SQLUSMALLINT value) {
        if (s.paramStatus)
            s.paramStatus[row] = value;
    };
    auto ignored = [&](SQLULEN row) { return s.paramOperation && s.paramOperation[row] == SQL_PARAM_IGNORE; };
    std::optional<ParameterSetsUnit> unit;
    if (sets > 1)
        unit.emplace(db);
    SQLLEN changes = 0;
    for (SQLULEN row = 0; row < sets; ++row) {
        if (s.paramsProcessed)
            *s.paramsProcessed = row + 1;
        if (ignored(row)) {
            status(row, SQL_PARAM_UNUSED);
            continue;
        }
        try {
            runOnce(s, db, parameterValues(s, row, collected), result);
        } catch (OdbcError& e) {
            for (SQLULEN other = 0; other < sets; ++other)
                status(other, other == row ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED);
            e.record.row = sets > 1 ? static_cast<SQLLEN>(row + 1) : SQL_NO_ROW_NUMBER;
            throw;
        }
        status(row, SQL_PARAM_SUCCESS);
        changes += static_cast<SQLLEN>(sqlite3_changes64(db));
    }
    if (unit) {
        try {
            unit->release();
        } catch (OdbcError&) {
            // The commit failed: no set's work stands, and none is to blame.
            for (SQLULEN row = 0; row < sets; ++row)
                status(row, ignored(row) ? SQL_PARAM_UNUSED : SQL_PARAM_DIAG_UNAVAILABLE);
            throw;
        }
    }
    return changes;
}

SQLRETURN run(Stmt& s, bool collected) {
    sqlite3* db = databaseOf(s);
    if (!s.prepared)
        throw OdbcError("HY010", "Function sequence error: no statement was prepared.", SQLITE_MISUSE);
    if (s.cursorOpen)
        throw OdbcError("24000", "Invalid cursor state: close the cursor first.", SQLITE_MISUSE);
    bool producesRows = sqlite3_column_count(s.prepared.get()) > 0;
    SQLULEN sets = s.paramsetSize ? s.paramsetSize : 1;
    if (producesRows && sets > 1)
        throw OdbcError("HYC00", "Arrays of parameters are not supported for a SELECT.", SQLITE_MISUSE);
    s.rowCount = -1;
    beginIfManualCommit(s, db);
    ResultSet result;
    result.columns = s.preparedColumns;
    if (s.paramsProcessed)
        *s.paramsProcessed = 0;
    SQLLEN changes = runParameterSets(s, db, sets, collected, producesRows ? &result : nullptr);
    bool dml =
        s.kind() == StatementKind::Insert || s.kind() == StatementKind::Update || s.kind() == StatementKind::Delete;
    s.rowCount = dml && !producesRows ? changes : -1;
    s.diag.rowCount = s.rowCount;
    if (producesRows) {
        describeExpressions(result, s.prepared.get());
        s.result = std::move(result);
        s.cursorOpen = true;
        s.rowsetStart = -1;
        s.rowsetSize = 0;
        s.getDataColumn = 0;
    }
    // Access answers an UPDATE or DELETE that touched no row with SQL_NO_DATA, as ODBC 3 asks.
    if ((s.kind() == StatementKind::Update || s.kind() == StatementKind::Delete) && changes == 0 &&
        s.dbc.env.odbcVersion != SQL_OV_ODBC2)
        return SQL_NO_DATA;
    return SQL_SUCCESS;
}

} // namespace

Stmt::Stmt(Dbc& d) : Handle(HandleKind::Stmt), dbc(d) {}

const std::vector<ColumnInfo>& resultColumns(const Stmt& s) {
    // While a cursor is open its own columns count: they include the types found for expressions,
    // and a result given by setResult has no prepared columns at all.
    if (s.cursorOpen)
        return s.result.columns;
    return s.preparedColumns;
}

bool hasResultColumns(const Stmt& s) { return !resultColumns(s).empty(); }

// Drops the rows and the position but keeps the prepared statement, so it can be executed again.
// Clearing needData also abandons a pending data-at-execution round.
void closeCursor(Stmt& s) {
    s.cursorOpen = false;
    s.result.rows.clear();
    s.rowsetStart = -1;
    s.rowsetSize = 0;
    s.getDataColumn = 0;
    s.needData = false;
}

void resetStatement(Stmt& s) {
    closeCursor(s);
    s.result = ResultSet{};
    s.prepared.reset();
    s.translation.reset();
    s.preparedColumns.clear();
    s.rowCount = -1;
}

void prepareStatement(Stmt& s, const std::string& sql) {
    sqlite3* db = databaseOf(s);
    if (s.cursorOpen)
        throw OdbcError("24000", "Invalid cursor state: close the cursor first.", SQLITE_MISUSE);
    resetStatement(s);
    Translation translation = translateStatement(sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    sqlite3_set_authorizer(db, authorize, nullptr);
    // SQLITE_SCHEMA: another program changed the tables while this one read
    // them, twice over (SQLite reads them again once by itself); while rebuilds
    // of several systems replace their tables, that happens. Read them again.
    int rc = SQLITE_SCHEMA;
    for (int attempt = 0; rc == SQLITE_SCHEMA && attempt < kSchemaAttempts; ++attempt)
        rc = sqlite3_prepare_v3(db, translation.sql.c_str(), static_cast<int>(translation.sql.size()), 0, &raw, &tail);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    SqliteStatement stmt(raw);
    if (rc != SQLITE_OK)
        throw statementError(db, rc, translation);
    if (!stmt)
        throw OdbcError("42000", "Invalid SQL statement: the statement is empty.", SQLITE_ERROR);
    if (!onlyBlank(tail, db))
        throw OdbcError("42000", "Characters found after end of SQL statement.", SQLITE_ERROR);
    s.preparedColumns = describeColumns(db, stmt.get());
    s.prepared = std::move(stmt);
    s.translation = std::move(translation);
}

SQLRETURN executeStatement(Stmt& s) {
    if (!s.prepared)
        throw OdbcError("HY010", "Function sequence error: no statement was prepared.", SQLITE_MISUSE);
    s.pendingParameters.clear();
    s.putValues.clear();
    // The indicators where each set has them (after the bind offset, by row).
    const SQLULEN sets = s.paramsetSize ? s.paramsetSize : 1;
    for (const auto& [number, p] : s.parameters) {
        if (number > sqlite3_bind_parameter_count(s.prepared.get()))
            continue;
        for (SQLULEN row = 0; row < sets; ++row) {
            if (!isDataAtExecution(parameterIndicator(p, s, row)))
                continue;
            if (sets > 1)
                throw OdbcError("HYC00", "Data at execution with arrays of parameters is not supported.",
                                SQLITE_MISUSE);
            s.pendingParameters.push_back(number);
        }
    }
    if (!s.pendingParameters.empty()) {
        s.needData = true;
        s.executeAfterData = true;
        s.pendingIndex = 0;
        s.putStarted = false;
        return SQL_NEED_DATA;
    }
    return run(s, false);
}

SQLRETURN executeWithCollectedData(Stmt& s) { return run(s, true); }

// Opens a cursor on rows that did not come from a prepared statement. resetStatement removes any
// earlier one and sets the position back to the start, so executing the handle afterwards needs a
// new prepare.
void setResult(Stmt& s, ResultSet result) {
    if (s.cursorOpen)
        throw OdbcError("24000", "Invalid cursor state: close the cursor first.", SQLITE_MISUSE);
    resetStatement(s);
    s.result = std::move(result);
    s.cursorOpen = true;
    s.rowCount = -1;
}

} // namespace qdb::driver
