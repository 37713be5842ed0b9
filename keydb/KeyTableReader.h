// A system's key table read back from the key database, through a read-only
// connection to the file: no data source, no write, no lock held past the read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

// One row of a key table: the table, one of its key columns, its place in the key.
struct KeyTableRow {
    std::string tabela;
    std::string campo;
    std::int16_t ordem = 0;
    bool operator==(const KeyTableRow&) const = default;
};

enum class KeyTableRead { Read, Missing, ConnectFailed, ReadFailed };

// The driver's own connect string for the file, opened read-only.
std::string ReadOnlyKeyConnectString(const std::string& keyDatabaseFile);

// Fills rows with the table's rows, TABELA and CAMPO without the CHAR padding.
// On a failure errorText holds the driver's diagnostic.
KeyTableRead ReadKeyTable(const std::string& keyDatabaseFile, const std::string& table,
                          std::vector<KeyTableRow>& rows, std::string& errorText);

} // namespace qdb
