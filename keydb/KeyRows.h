// The key columns a rebuild has read, held until the key table is replaced.
// They are packed in one buffer (a table's name once for its columns, each
// length in two bytes): a source of thousands of tables costs a few hundred
// KiB, not two strings a column.
#pragma once

#include "keydb/KeyTableRow.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

class KeyRows {
public:
    // Names of up to 65,534 bytes (ODBCGetText gives at most 2,047); a longer
    // one throws std::length_error.
    void Add(std::string_view tabela, std::string_view campo, std::int16_t ordem);
    void Clear();
    std::size_t Count() const { return count_; }

    // What rows to come hold: the names of the tables that have a key, each
    // once, the rows, and their columns' names.
    struct Sizes {
        std::size_t tableNameBytes = 0;
        std::size_t rows = 0;
        std::size_t columnNameBytes = 0;
    };
    // Room for them besides the rows held, made at once: no copy of all the
    // rows each time the buffer outgrows its room, nor room to spare.
    void Reserve(const Sizes& more);

    // The rows in the order added, each unpacked into the iterator's own row
    // (whose strings keep their room from one row to the next).
    class Iterator {
    public:
        const KeyTableRow& operator*() const { return row_; }
        const KeyTableRow* operator->() const { return &row_; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class KeyRows;
        explicit Iterator(const std::string& packed, std::size_t at);
        void read();
        const std::string* packed_;
        std::size_t at_;
        std::size_t next_ = 0;
        KeyTableRow row_;
    };
    Iterator begin() const { return Iterator(packed_, 0); }
    Iterator end() const { return Iterator(packed_, packed_.size()); }

private:
    std::string packed_;
    std::size_t lastTabelaAt_ = 0; // where the last table's name stands in packed_
    std::size_t lastTabelaLength_ = 0;
    std::size_t count_ = 0;
};

} // namespace qdb
