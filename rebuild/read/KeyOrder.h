// Puts a table's primary-key columns in key order. Some drivers number KEY_SEQ
// by the column's place in the table; the unique index that is the key
// (SQLStatistics) then gives the true order.
#pragma once

#include "keydb/KeyTableRow.h"
#include "rebuild/read/DriverIdentity.h"
#include "rebuild/read/SourceTable.h"

#include <sql.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qdb {

// The key's column names, first key column first. keyName: PK_NAME ("" when
// the driver gives none); driver: the source's, which says whether KEY_SEQ
// can be trusted and which engine may be asked. hstmt must have no open
// cursor; it has none on return. When the key's index cannot be told, the
// columns stay in KEY_SEQ order and notice gets the line that says so (else
// it is left empty).
std::vector<std::string> KeyColumnsInKeyOrder(SQLHSTMT hstmt, const SourceTable& table,
                                              std::vector<KeyColumn> rows,
                                              const std::string& keyName,
                                              const DriverIdentity& driver, std::string& notice);

// A unique index and its columns in index order.
struct UniqueIndex {
    std::string name;
    std::vector<std::string> columns;
};

// The unique indexes of the table (SQLStatistics, ODBC 2.x column numbers),
// in the order the driver gave them; false with the diagnostic on failure.
// hstmt must have no open cursor; it has none on return.
bool ReadUniqueIndexes(SQLHSTMT hstmt, const SourceTable& table, std::vector<UniqueIndex>& indexes,
                       std::string& error);

// Which of the unique indexes holding exactly the key's columns is the key's
// (its place in candidates): any, when all hold them in one order; else the
// one named keyName; else the one engineKeyIndex names (asked only then; ""
// when the engine does not say). None when it cannot be told.
std::optional<std::size_t> KeyIndexAmong(const std::vector<UniqueIndex>& candidates,
                                         const std::string& keyName,
                                         const std::function<std::string()>& engineKeyIndex);

// True when the KEY_SEQ values, in the order given, are exactly 1..n.
bool IsKeySeqOneToN(const std::vector<KeyColumn>& rows);

} // namespace qdb
