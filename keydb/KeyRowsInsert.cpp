#include "keydb/KeyRowsInsert.h"

#include "files/Seams.h"

#include <algorithm>
#include <vector>

using namespace modQODBC;

namespace qdb {

namespace {

// The bytes one call's arrays may take: a few hundred rows of usual names,
// fewer when one name is long (up to 2,047 bytes, what ODBCGetText gives).
constexpr std::size_t kArrayBytes = 256 * 1024;

// One call's rows, column by column: each name in a slot as wide as the
// longest name of its column, whole.
class RowArrays {
public:
    RowArrays(const KeyRows& rows, std::size_t rowsPerCall) {
        for (const KeyTableRow& row : rows) {
            tabelaWidth_ = std::max(tabelaWidth_, row.tabela.size());
            campoWidth_ = std::max(campoWidth_, row.campo.size());
        }
        const std::size_t rowBytes = tabelaWidth_ + campoWidth_ + 2 * sizeof(SQLLEN) +
                                     sizeof(std::int16_t) + sizeof(SQLUSMALLINT);
        capacity_ = std::clamp<std::size_t>(kArrayBytes / rowBytes, 1,
                                            std::max<std::size_t>(rowsPerCall, 1));
        capacity_ = std::min(capacity_, rows.Count());
        tabela_.resize(capacity_ * tabelaWidth_);
        campo_.resize(capacity_ * campoWidth_);
        tabelaLength_.resize(capacity_);
        campoLength_.resize(capacity_);
        ordem_.resize(capacity_);
        status_.resize(capacity_);
    }
    std::size_t Capacity() const { return capacity_; }

    bool Bind(SQLHSTMT stmt, ODBCError& error) {
        return ODBCBindText(stmt, 1, tabela_.data(), static_cast<SQLLEN>(tabelaWidth_),
                            tabelaLength_.data(), 40, error) &&
               ODBCBindText(stmt, 2, campo_.data(), static_cast<SQLLEN>(campoWidth_),
                            campoLength_.data(), 50, error) &&
               ODBCBindShort(stmt, 3, ordem_.data(), error);
    }
    void Put(std::size_t at, const KeyTableRow& row) {
        tabelaLength_[at] =
            static_cast<SQLLEN>(row.tabela.copy(&tabela_[at * tabelaWidth_], tabelaWidth_));
        campoLength_[at] =
            static_cast<SQLLEN>(row.campo.copy(&campo_[at * campoWidth_], campoWidth_));
        ordem_[at] = row.ordem;
    }
    std::string Tabela(std::size_t at) const {
        return std::string(&tabela_[at * tabelaWidth_],
                           static_cast<std::size_t>(tabelaLength_[at]));
    }
    SQLUSMALLINT* Status() { return status_.data(); }

private:
    // Width at least 1: a slot of 0 bytes would give every row the same address.
    std::size_t tabelaWidth_ = 1, campoWidth_ = 1, capacity_ = 1;
    std::vector<char> tabela_, campo_;
    std::vector<SQLLEN> tabelaLength_, campoLength_;
    std::vector<std::int16_t> ordem_;
    std::vector<SQLUSMALLINT> status_;
};

// The row of a failed call that the driver says failed: by its status, else
// by how many sets it reached, else the first.
std::size_t FailedRow(const SQLUSMALLINT* status, SQLULEN processed, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r)
        if (status[r] == SQL_PARAM_ERROR)
            return r;
    return processed >= 1 && processed <= rows ? processed - 1 : 0;
}

} // namespace

bool InsertKeyRows(SQLHSTMT stmt, const std::string& table, const KeyRows& rows, ODBCError& error,
                   std::string& failedTable, std::size_t rowsPerCall) {
    if (rows.Count() == 0)
        return true;
    // One prepared insert: the statement is compiled once, not once a row,
    // and run with many rows at a time where the driver takes arrays.
    RowArrays arrays(rows, rowsPerCall);
    SQLULEN processed = 0;
    std::size_t perCall = arrays.Capacity();
    if (perCall > 1 && !ODBCSetParamArray(stmt, perCall, arrays.Status(), &processed))
        perCall = 1;
    // The statement points at the arrays' status and count until it is set back.
    const bool setToArrays = perCall > 1;
    std::size_t sized = perCall;        // the array size the statement has now
    failedTable = rows.begin()->tabela; // where a failed prepare is told
    bool done = ODBCPrepare(stmt, "INSERT INTO " + table + " VALUES (?, ?, ?)", error) &&
                arrays.Bind(stmt, error);
    std::size_t left = rows.Count();
    for (auto row = rows.begin(); done && row != rows.end();) {
        const std::size_t count = std::min(perCall, left);
        for (std::size_t r = 0; r < count; ++r, ++row)
            arrays.Put(r, *row);
        // The last call's rows may be fewer.
        if (count != sized && !ODBCSetParamArray(stmt, count, arrays.Status(), &processed)) {
            error = {"o driver não aceitou " + std::to_string(count) + " linhas de uma vez", "", 0};
            failedTable = arrays.Tabela(0);
            done = false;
            break;
        }
        sized = count;
        std::fill_n(arrays.Status(), count, SQL_PARAM_UNUSED);
        processed = 0;
        done = done && ODBCExecute(stmt, error);
        if (!done)
            failedTable =
                arrays.Tabela(count == 1 ? 0 : FailedRow(arrays.Status(), processed, count));
        for (std::size_t r = 0; r < count; ++r)
            files::reachSeam("keytable.row");
        left -= count;
    }
    std::string ignored;
    ODBCCloseStmt(stmt, ignored);
    ODBCResetParams(stmt, ignored);
    if (setToArrays)
        ODBCSetParamArray(stmt, 1, nullptr, nullptr);
    return done;
}

} // namespace qdb
