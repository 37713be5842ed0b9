// The driver's statement translation. Any text either translates or is refused
// with an ODBC error; what it translates to must be SQL that SQLite can parse,
// a quoted name must read back as the name, and an index's stored name as its
// Access name.
#include "driver/Diagnostics.h"
#include "driver/SqlTranslation.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qdb::driver;

namespace {

void Check(bool condition, const char* what, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "sql translation fuzz: %s: %s\n", what, detail.c_str());
        std::abort();
    }
}

sqlite3* Database() {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        return opened;
    }();
    return db;
}

// SQLite names a parse failure so; a missing table or column is no fault of the translation.
// SQLite's parse errors by their shape: a name inside another error's text
// ("no such table: main.<name>") may hold the same words.
bool IsSyntaxError(const std::string& message) {
    const std::string tail = ": syntax error";
    return message == "incomplete input" || message.rfind("unrecognized token: ", 0) == 0 ||
           (message.rfind("near ", 0) == 0 && message.size() >= tail.size() &&
            message.compare(message.size() - tail.size(), tail.size(), tail) == 0);
}

bool Parses(const std::string& sql, std::string& message) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(Database(), sql.c_str(), static_cast<int>(sql.size()),
                                      &statement, nullptr);
    message = rc == SQLITE_OK ? "" : sqlite3_errmsg(Database());
    sqlite3_finalize(statement);
    return !IsSyntaxError(message);
}

size_t SkipBlanksAndComments(const std::string& sql, size_t i) {
    for (;;) {
        while (i < sql.size() && std::strchr(" \t\r\n\f\v", sql[i]) && sql[i] != '\0')
            ++i;
        if (sql.compare(i, 2, "--") == 0) {
            i = std::min(sql.find('\n', i), sql.size());
        } else if (sql.compare(i, 2, "/*") == 0) {
            const size_t close = sql.find("*/", i + 2);
            i = close == std::string::npos ? sql.size() : close + 2;
        } else {
            return i;
        }
    }
}

// "SELECT TOP n rest" without "TOP n": what the caller asks SQLite to run, less its LIMIT.
std::string WithoutTop(const std::string& sql) {
    size_t i = SkipBlanksAndComments(sql, 0) + 6; // SELECT
    const size_t top = SkipBlanksAndComments(sql, i);
    i = SkipBlanksAndComments(sql, top + 3);
    while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9')
        ++i;
    return sql.substr(0, top) + sql.substr(i);
}

// A translation that SQLite cannot parse is the translation's fault, unless
// the caller's own text of a SELECT cannot be parsed either.
void CheckParses(const Translation& translation, const std::string& sql) {
    std::string message, ignored;
    if (Parses(translation.sql, message))
        return;
    Check(translation.kind == StatementKind::Select && !Parses(WithoutTop(sql), ignored),
          "SQLite cannot parse the translation", sql + " -> " + translation.sql + " -> " + message);
}

// "SELECT 1 AS <quoted name>" names its column exactly so.
void CheckQuotedName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos)
        return;
    const std::string sql = "SELECT 1 AS " + quoteIdentifier(name);
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(Database(), sql.c_str(), static_cast<int>(sql.size()),
                                      &statement, nullptr);
    const char* column = rc == SQLITE_OK ? sqlite3_column_name(statement, 0) : nullptr;
    const bool same = column && name == column;
    sqlite3_finalize(statement);
    Check(same, "a quoted name does not read back as itself", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    try {
        const Translation translation = translateStatement(sql);
        if (translation.sql != sql) // the caller's own text is SQLite's to judge
            CheckParses(translation, sql);
    } catch (const OdbcError& error) {
        Check(error.record.sqlstate.size() == 5, "a refusal without an SQLSTATE",
              error.record.message);
        Check(!error.record.message.empty(), "a refusal without a message", error.record.sqlstate);
    }

    const size_t half = sql.find('.') == std::string::npos ? sql.size() / 2 : sql.find('.');
    const std::string table = sql.substr(0, half), index = sql.substr(half);
    Check(accessIndexName(table, storedIndexName(table, index)) == index,
          "an index name does not come back", table + " / " + index);
    explainCheckConstraint(sql);
    CheckQuotedName(sql);
    return 0;
}
