// SQLite's connection and statement as owned handles, closed and finalized
// by whoever holds them.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace qdb::driver {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

} // namespace qdb::driver
