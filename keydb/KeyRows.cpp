#include "keydb/KeyRows.h"

#include <stdexcept>

namespace qdb {

namespace {

// Per row: the table's length (kSameTable: the previous row's table, not
// repeated), its name, the column's length, its name, the order.
constexpr std::uint16_t kSameTable = 0xFFFF;

void putNumber(std::string& packed, std::uint16_t value) {
    packed += static_cast<char>(value & 0xFF);
    packed += static_cast<char>(value >> 8);
}

std::uint16_t getNumber(const std::string& packed, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(packed[at]) |
                                      static_cast<unsigned char>(packed[at + 1]) << 8);
}

std::uint16_t lengthOf(std::string_view name) {
    if (name.size() >= kSameTable)
        throw std::length_error("a key column's name is too long to hold");
    return static_cast<std::uint16_t>(name.size());
}

} // namespace

void KeyRows::Add(std::string_view tabela, std::string_view campo, std::int16_t ordem) {
    const std::uint16_t tabelaLength = lengthOf(tabela);
    const std::uint16_t campoLength = lengthOf(campo);
    if (count_ > 0 &&
        tabela == std::string_view(packed_).substr(lastTabelaAt_, lastTabelaLength_)) {
        putNumber(packed_, kSameTable);
    } else {
        putNumber(packed_, tabelaLength);
        lastTabelaAt_ = packed_.size();
        lastTabelaLength_ = tabelaLength;
        packed_.append(tabela);
    }
    putNumber(packed_, campoLength);
    packed_.append(campo);
    putNumber(packed_, static_cast<std::uint16_t>(ordem));
    ++count_;
}

void KeyRows::Reserve(const Sizes& more) {
    // A table's first row: the lengths of both names and the order, six bytes,
    // and both names; the rows after it the same without the table's name.
    packed_.reserve(packed_.size() + more.tableNameBytes + 6 * more.rows + more.columnNameBytes);
}

void KeyRows::Clear() {
    packed_.clear();
    packed_.shrink_to_fit();
    count_ = 0;
}

KeyRows::Iterator::Iterator(const std::string& packed, std::size_t at) : packed_(&packed), at_(at) {
    if (at_ < packed_->size())
        read();
}

void KeyRows::Iterator::read() {
    const std::string& p = *packed_;
    std::size_t at = at_;
    const std::uint16_t tabelaLength = getNumber(p, at);
    at += 2;
    if (tabelaLength != kSameTable) {
        row_.tabela.assign(p.data() + at, tabelaLength);
        at += tabelaLength;
    }
    const std::uint16_t campoLength = getNumber(p, at);
    at += 2;
    row_.campo.assign(p.data() + at, campoLength);
    at += campoLength;
    row_.ordem = static_cast<std::int16_t>(getNumber(p, at));
    next_ = at + 2;
}

KeyRows::Iterator& KeyRows::Iterator::operator++() {
    at_ = next_;
    if (at_ < packed_->size())
        read();
    return *this;
}

} // namespace qdb
