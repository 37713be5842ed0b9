// The key columns of each table of a listing while a dictionary is read, in
// whatever order its rows come, each table's put in key order by their place
// in the key where the dictionary gives it: every name in one buffer, a
// table's columns side by side, eight bytes a table besides. Thousands of
// tables cost their names, not a vector and a string a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class TableKeyColumns {
public:
    // Tables 0..tables-1, none with a key yet.
    void Reset(std::size_t tables);
    void Clear();
    // The next column of table i's key, after those it has. Names of up to
    // 65,535 bytes (ODBCGetText gives at most 2,047); a longer one throws
    // std::length_error.
    void Add(std::size_t i, std::string_view column);
    // A column of table i's key at its place in the key (1 first), before
    // those of a later place and after those of the same or an earlier one,
    // whichever came first.
    void Add(std::size_t i, std::string_view column, std::uint16_t place);
    // Table i's key becomes columns.
    void Replace(std::size_t i, const std::vector<std::string>& columns);
    std::size_t Count(std::size_t i) const { return spans_[i].count; }
    // The bytes of table i's key columns' names, together.
    std::size_t NameBytes(std::size_t i) const {
        return BytesOf(spans_[i]) - kHeadBytes * spans_[i].count;
    }
    // Table i's key columns, first key column first.
    std::vector<std::string> Key(std::size_t i) const;

private:
    static constexpr std::size_t kHeadBytes = 4; // a column's length and place
    struct Span {
        std::uint32_t at = 0; // where the first column stands in packed_
        std::uint32_t count = 0;
    };
    std::size_t BytesOf(const Span& span) const;
    // The column at byte at of packed_, before what stands there.
    void Put(std::size_t at, std::string_view column, std::uint16_t place);
    // Moves table i's columns to the end of the buffer, where the next one goes.
    void MoveToEnd(std::size_t i);

    // Each column: its length and its place in two bytes each, then its name.
    std::string packed_;
    std::vector<Span> spans_;
    std::size_t last_ = SIZE_MAX; // the table whose columns end packed_
};

} // namespace qdb
