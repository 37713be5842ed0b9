// What a MariaDB (or MySQL) user sees of a table it holds privileges on only
// column by column: the server shows it those columns alone
// (information_schema.COLUMNS, and so odbc-mariadb's SQLPrimaryKeys) and only
// the indexes all of whose columns it sees (STATISTICS, SQLStatistics), so a
// key read either way may lack columns, or be missing, without a word.
//
// How such a table is told (measured on MariaDB 10.11): COLUMN_PRIVILEGES and
// TABLE_PRIVILEGES list only what was granted to the user itself, nothing
// granted to its role, and nothing shows the user how many columns a table
// has; "SHOW CREATE TABLE" needs a table-level privilege, yet DELETE alone on
// the table hides every column from COLUMNS. "SELECT *" is refused (1142)
// exactly when some column lacks SELECT, by grant or role alike: the table is
// seen whole when "SELECT * ... LIMIT 0", which reads no row, is allowed.
// Else its key is known only where the server shows the PRIMARY index, which
// it shows only whole; a key it promoted from a UNIQUE index cannot be told
// from another index of columns the user sees.
#pragma once

#include "rebuild/read/SourceListing.h"
#include "rebuild/run/RebuildRun.h"

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdb {

// The tables among asked (positions in tables) whose columns the user may not
// all SELECT, in the order asked. Several tables a statement; one
// refused is asked again table by table. hstmt must have no open cursor; it
// has none on return. A table dropped since the listing counts as seen. False
// with the diagnostic when a statement failed otherwise.
bool FindPartlySeenTables(SQLHSTMT hstmt, const SourceListing& tables,
                          const std::vector<std::uint32_t>& asked,
                          std::vector<std::uint32_t>& partlySeen, std::string& error);

// For a table seen in part: the columns of its PRIMARY index as SQLStatistics
// shows it, nothing when it shows none; false with the diagnostic on failure.
bool ReadShownPrimaryIndex(SQLHSTMT hstmt, const SourceTable& table,
                           std::optional<std::vector<std::string>>& columns, std::string& error);

// A table seen in part: its key as read is kept when it holds exactly the
// columns of the PRIMARY index shown, else it is a failure that says why.
void KeepOnlyWholeKey(RebuildRun::TableKeys& keys,
                      const std::optional<std::vector<std::string>>& primary);

// The failure's reason for a table whose key cannot be seen whole.
extern const char kKeyNotSeenWhole[];

} // namespace qdb
