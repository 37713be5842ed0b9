/*
 * Sorts a key's rows by KEY_SEQ and returns that order when it can be relied on. Otherwise the
 * same statement handle runs a second catalogue query, whose rows are grouped into one entry per
 * unique index, and the entry with the same set of columns supplies the order. A failed query or
 * no match is not fatal: the sorted order is returned with a notice.
 */
#include "rebuild/KeyOrder.h"

#include "odbc/modQODBC.h"

#include <sqlext.h>

#include <algorithm>
#include <map>

namespace qdb {

namespace {

using namespace modQODBC;

// The map is ordered by sequence, so walking it gives index order even if rows arrive shuffled.
struct IndexColumns {
    std::string name;
    std::map<std::int16_t, std::string> bySequence; // SEQ_IN_INDEX -> COLUMN_NAME
};

// The unique indexes of the table (SQLStatistics, ODBC 2.x column numbers),
// in the order the driver gave them; false with the diagnostic on failure.
bool ReadUniqueIndexes(SQLHSTMT hstmt, const TablePlace& place, std::vector<IndexColumns>& indexes,
                       std::string& error) {
    if (!ODBCUniqueIndexes(hstmt, place.catalog, place.schema, place.table, error))
        return false;
    bool ok = true;
    for (;;) {
        const std::int16_t fetched = ODBCFetch(hstmt, error);
        if (fetched != 1) {
            ok = fetched == 0;
            break;
        }
        std::string indexName, column;
        // Columns are read in ascending number, as SQLGetData wants them.
        std::int16_t nonUnique = 1, type = 0, sequence = 0;
        bool nonUniqueNull = false, isNull = false;
        if (!ODBCGetShort(hstmt, 4, nonUnique, nonUniqueNull, error) ||
            !ODBCGetText(hstmt, 6, indexName, isNull, error) ||
            !ODBCGetShort(hstmt, 7, type, isNull, error) ||
            !ODBCGetShort(hstmt, 8, sequence, isNull, error) ||
            !ODBCGetText(hstmt, 9, column, isNull, error)) {
            ok = false;
            break;
        }
        // A statistics row describes the table itself, not an index, and a null NON_UNIQUE proves
        // nothing about uniqueness.
        if (type == SQL_TABLE_STAT || nonUniqueNull || nonUnique != 0)
            continue;
        auto it = std::find_if(indexes.begin(), indexes.end(),
                               [&](const IndexColumns& index) { return index.name == indexName; });
        if (it == indexes.end())
            it = indexes.insert(indexes.end(), IndexColumns{indexName, {}});
        it->bySequence[sequence] = column;
    }
    // Reached on failure too, so the cursor is closed either way; the separate text keeps the
    // diagnostic in error.
    std::string ignored;
    ODBCCloseStmt(hstmt, ignored);
    return ok;
}

// Compares as sorted lists, so (b, a) matches (a, b), but a wider index (a, b, c) does not. The
// parameter is a copy because it gets sorted.
bool HoldsExactly(const IndexColumns& index, std::vector<std::string> columns) {
    std::vector<std::string> held;
    for (const auto& [sequence, column] : index.bySequence)
        held.push_back(column);
    std::sort(held.begin(), held.end());
    std::sort(columns.begin(), columns.end());
    return held == columns;
}

} // namespace

bool IsKeySeqOneToN(const std::vector<KeyColumn>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].keySeq != static_cast<std::int16_t>(i + 1))
            return false;
    return true;
}

std::vector<std::string> KeyColumnsInKeyOrder(SQLHSTMT hstmt, const TablePlace& place,
                                              std::vector<KeyColumn> rows,
                                              const std::string& keyName,
                                              bool keySeqIsColumnPosition, std::string& notice) {
    notice.clear();
    // Sorting comes before the 1..n test, so rows arriving as 2, 1 still pass. For a table (a, b,
    // c), position numbering gives key (c, a) the values 1, 3, which fail the test, but key (b, a)
    // gets 1, 2, which pass with the wrong order; only keySeqIsColumnPosition catches that.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const KeyColumn& a, const KeyColumn& b) { return a.keySeq < b.keySeq; });
    std::vector<std::string> columns;
    for (const auto& row : rows)
        columns.push_back(row.name);
    // A one-column key has one order; a driver that numbers by key order
    // needs no second catalogue call.
    if (columns.size() < 2 || (!keySeqIsColumnPosition && IsKeySeqOneToN(rows)))
        return columns;

    std::vector<IndexColumns> indexes;
    std::string error;
    if (ReadUniqueIndexes(hstmt, place, indexes, error)) {
        const IndexColumns* chosen = nullptr;
        // The first match stands unless a later one bears the key's name.
        for (const auto& index : indexes)
            if (HoldsExactly(index, columns) && (!chosen || index.name == keyName))
                chosen = &index;
        if (chosen) {
            columns.clear();
            for (const auto& [sequence, column] : chosen->bySequence)
                columns.push_back(column);
            return columns;
        }
        // Replaces the driver's diagnostic only when the indexes were read, so the notice gives
        // the actual reason.
        error = "nenhum índice único tem exatamente essas colunas";
    }
    notice = "A ordem das colunas da chave da tabela " + place.table +
             " não pôde ser confirmada (" + error + "); gravada na ordem de KEY_SEQ.";
    return columns;
}

} // namespace qdb
