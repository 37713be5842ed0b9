// The two forms a key column takes: with its table, as a row of a key table,
// and within one table's key.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// A column of one table's key and its place in the key (ORDEM, from 1; read
// from SQLPrimaryKeys it is KEY_SEQ as the driver gave it).
struct KeyColumn {
    std::string campo;
    std::int16_t ordem = 0;
    bool operator==(const KeyColumn&) const = default;
};

// One row of a key table: the table, one of its key columns, its place in the key.
struct KeyTableRow {
    std::string tabela;
    std::string campo;
    std::int16_t ordem = 0;
    bool operator==(const KeyTableRow&) const = default;
};

} // namespace qdb
