// Puts a table's primary-key columns in key order. Some drivers number KEY_SEQ
// by the column's place in the table; the unique index that holds exactly the
// key's columns (SQLStatistics) then gives the true order.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

// A row of SQLPrimaryKeys.
struct KeyColumn {
    std::string name;        // COLUMN_NAME
    std::int16_t keySeq = 0; // KEY_SEQ as the driver gave it
};

// Where a table is, as the listing gave it ("" passed as a null argument).
struct TablePlace {
    std::string catalog;
    std::string schema;
    std::string table;
};

// The key's column names, first key column first. keySeqIsColumnPosition: the
// driver is known to number KEY_SEQ by column position. keyName: PK_NAME, which
// picks the index when two unique indexes hold the same columns. hstmt must
// have no open cursor; it has none on return. When no index matches, the
// columns stay in KEY_SEQ order and notice gets the line that says so (else
// it is left empty).
std::vector<std::string> KeyColumnsInKeyOrder(SQLHSTMT hstmt, const TablePlace& place,
                                              std::vector<KeyColumn> rows,
                                              const std::string& keyName,
                                              bool keySeqIsColumnPosition, std::string& notice);

// True when the KEY_SEQ values, in the order given, are exactly 1..n.
bool IsKeySeqOneToN(const std::vector<KeyColumn>& rows);

} // namespace qdb
