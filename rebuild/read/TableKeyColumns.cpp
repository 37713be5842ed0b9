#include "rebuild/read/TableKeyColumns.h"

#include <limits>
#include <stdexcept>

namespace qdb {

namespace {

std::uint16_t TwoBytesAt(const std::string& packed, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(packed[at]) |
                                      static_cast<unsigned char>(packed[at + 1]) << 8);
}

void PutTwoBytes(std::string& packed, std::size_t at, std::uint16_t value) {
    packed[at] = static_cast<char>(value & 0xFF);
    packed[at + 1] = static_cast<char>(value >> 8);
}

// Appended columns stand after every placed one.
constexpr std::uint16_t kLastPlace = std::numeric_limits<std::uint16_t>::max();

} // namespace

void TableKeyColumns::Reset(std::size_t tables) {
    Clear();
    spans_.resize(tables);
}

void TableKeyColumns::Clear() {
    // Moved from empty ones: "= {}" would keep the room.
    packed_ = std::string();
    spans_ = std::vector<Span>();
    last_ = SIZE_MAX;
}

std::size_t TableKeyColumns::BytesOf(const Span& span) const {
    std::size_t at = span.at;
    for (std::uint32_t c = 0; c < span.count; ++c)
        at += kHeadBytes + TwoBytesAt(packed_, at);
    return at - span.at;
}

void TableKeyColumns::Put(std::size_t at, std::string_view column, std::uint16_t place) {
    if (column.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("a key column's name is too long to hold");
    if (packed_.size() + kHeadBytes + column.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the key columns are too many to hold");
    char head[kHeadBytes] = {static_cast<char>(column.size() & 0xFF),
                             static_cast<char>(column.size() >> 8), static_cast<char>(place & 0xFF),
                             static_cast<char>(place >> 8)};
    packed_.insert(at, column);
    packed_.insert(at, head, kHeadBytes);
}

void TableKeyColumns::MoveToEnd(std::size_t i) {
    Span& span = spans_[i];
    if (last_ != i && span.count > 0) {
        // Rows of one table come together in every dictionary read here, but
        // for a table listed twice or rows a parallel plan's workers gave in
        // turn: this copy (and the hole it leaves) is for those.
        const std::size_t bytes = BytesOf(span);
        const std::size_t from = span.at;
        span.at = static_cast<std::uint32_t>(packed_.size());
        packed_.append(packed_, from, bytes);
    } else if (span.count == 0) {
        span.at = static_cast<std::uint32_t>(packed_.size());
    }
    last_ = i;
}

void TableKeyColumns::Add(std::size_t i, std::string_view column) { Add(i, column, kLastPlace); }

void TableKeyColumns::Add(std::size_t i, std::string_view column, std::uint16_t place) {
    MoveToEnd(i);
    // The span ends packed_ now, so the insert moves only its own later columns.
    std::size_t at = spans_[i].at;
    for (std::uint32_t c = 0; c < spans_[i].count && TwoBytesAt(packed_, at + 2) <= place; ++c)
        at += kHeadBytes + TwoBytesAt(packed_, at);
    Put(at, column, place);
    ++spans_[i].count;
}

void TableKeyColumns::Replace(std::size_t i, const std::vector<std::string>& columns) {
    Span& span = spans_[i];
    std::size_t bytes = 0;
    for (const std::string& column : columns)
        bytes += kHeadBytes + column.size();
    if (span.count == columns.size() && BytesOf(span) == bytes) {
        // The same columns in another order: written over the old ones.
        std::size_t at = span.at;
        for (const std::string& column : columns) {
            PutTwoBytes(packed_, at, static_cast<std::uint16_t>(column.size()));
            PutTwoBytes(packed_, at + 2, kLastPlace);
            packed_.replace(at + kHeadBytes, column.size(), column);
            at += kHeadBytes + column.size();
        }
        return;
    }
    span = {static_cast<std::uint32_t>(packed_.size()), 0};
    last_ = i;
    for (const std::string& column : columns)
        Add(i, column);
}

std::vector<std::string> TableKeyColumns::Key(std::size_t i) const {
    const Span& span = spans_[i];
    std::vector<std::string> columns;
    columns.reserve(span.count);
    std::size_t at = span.at;
    for (std::uint32_t c = 0; c < span.count; ++c) {
        const std::uint16_t length = TwoBytesAt(packed_, at);
        columns.emplace_back(packed_, at + kHeadBytes, length);
        at += kHeadBytes + length;
    }
    return columns;
}

} // namespace qdb
