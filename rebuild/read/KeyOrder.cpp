/*
 * Finds the true column order of a composite key when KEY_SEQ may not give it.
 * KeyColumnsInKeyOrder sorts the rows by KEY_SEQ and stops there if that is enough; otherwise it
 * reads the table's unique indexes, keeps those with exactly the key's columns and lets
 * KeyIndexAmong choose one. The engine is asked only when the index names leave the choice open.
 * Whatever cannot be settled falls back to KEY_SEQ order with a notice. The index listing and the
 * engine's statement share one handle, so the first must be closed before the second runs.
 */
#include "rebuild/read/KeyOrder.h"

#include "core/Text.h"
#include "odbc/modQODBC.h"

#include <sqlext.h>

#include <algorithm>
#include <map>

namespace qdb {

using namespace modQODBC;

bool ReadUniqueIndexes(SQLHSTMT hstmt, const SourceTable& table, std::vector<UniqueIndex>& indexes,
                       std::string& error) {
    if (!ODBCUniqueIndexes(hstmt, table.qualifier, table.owner, table.name, error))
        return false;
    // The vector keeps the indexes in the order they first appear, while each inner map sorts its
    // columns by sequence number: rows (2, b) and (1, a) come out as a, b.
    std::vector<std::pair<std::string, std::map<std::int16_t, std::string>>> bySequence;
    bool ok = true;
    for (;;) {
        const std::int16_t fetched = ODBCFetch(hstmt, error);
        if (fetched != 1) {
            // Only 0 is a normal end of the result; anything else but 1 makes the whole read fail.
            ok = fetched == 0;
            break;
        }
        std::string indexName, column;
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
        // A table-statistics row describes no index, and a NULL NON_UNIQUE does not prove
        // uniqueness, so both are passed over like the non-unique indexes.
        if (type == SQL_TABLE_STAT || nonUniqueNull || nonUnique != 0)
            continue;
        auto it = std::find_if(bySequence.begin(), bySequence.end(),
                               [&](const auto& index) { return index.first == indexName; });
        if (it == bySequence.end())
            it = bySequence.insert(bySequence.end(), {indexName, {}});
        it->second[sequence] = column;
    }
    // The close gets its own text so that a diagnostic already in error from the loop is not
    // overwritten.
    std::string ignored;
    ODBCCloseStmt(hstmt, ignored);
    // This runs after a failed fetch too, so when the result is false the caller's list may hold
    // only part of the indexes.
    for (auto& [name, columns] : bySequence) {
        UniqueIndex index{name, {}};
        for (auto& [sequence, column] : columns)
            index.columns.push_back(std::move(column));
        indexes.push_back(std::move(index));
    }
    return ok;
}

namespace {

// Sorting copies of both lists compares them without regard to order: for key (a, b), index (b, a)
// matches but (a) and (a, b, c) do not. Names must agree exactly, case included.
bool HoldsExactly(const UniqueIndex& index, std::vector<std::string> columns) {
    std::vector<std::string> held = index.columns;
    std::sort(held.begin(), held.end());
    std::sort(columns.begin(), columns.end());
    return held == columns;
}

// The key's index as the engine itself names it, "" when it does not say.
// SQLite: the index whose origin is the PRIMARY KEY. MariaDB keeps a table's
// keys with the primary key first and, without one, first the unique index
// of NOT NULL columns that it promotes to the key: its first unique key.
std::string EngineKeyIndex(SQLHSTMT hstmt, const SourceTable& table, SourceEngine engine) {
    std::string statement;
    std::int16_t nameColumn = 0;
    if (engine == SourceEngine::Sqlite) {
        statement = "PRAGMA " +
                    (table.qualifier.empty() ? "" : QuotedIdentifier(table.qualifier, '"') + ".") +
                    "index_list(" + QuotedIdentifier(table.name, '"') + ")";
        nameColumn = 2; // seq, name, unique, origin
    } else if (engine == SourceEngine::MariaDb) {
        statement =
            "SHOW INDEX FROM " + QuotedIdentifier(table.name, '`') +
            (table.qualifier.empty() ? "" : " FROM " + QuotedIdentifier(table.qualifier, '`'));
        nameColumn = 3; // Table, Non_unique, Key_name
    } else {
        return "";
    }
    std::string error, keyIndex;
    bool moreData = false;
    if (ODBCExecDirect(hstmt, statement, error, moreData)) {
        // The first name found ends the loop. For MariaDB this depends on the order of the rows,
        // since the first one with Non_unique 0 wins; for SQLite the origin column decides,
        // wherever the row stands.
        while (keyIndex.empty() && ODBCFetch(hstmt, error) == 1) {
            std::string name, origin;
            std::int16_t nonUnique = 1;
            bool isNull = false;
            if (engine == SourceEngine::MariaDb) {
                if (!ODBCGetShort(hstmt, 2, nonUnique, isNull, error) ||
                    !ODBCGetText(hstmt, nameColumn, name, isNull, error))
                    break;
                if (nonUnique == 0)
                    keyIndex = name;
            } else {
                if (!ODBCGetText(hstmt, nameColumn, name, isNull, error) ||
                    !ODBCGetText(hstmt, 4, origin, isNull, error))
                    break;
                if (origin == "pk")
                    keyIndex = name;
            }
        }
    }
    // The diagnostic stays local: a statement, fetch or column read that fails leaves keyIndex
    // empty, which the caller treats as the engine not saying.
    ODBCCloseStmt(hstmt, error);
    return keyIndex;
}

std::string NamesOf(const std::vector<UniqueIndex>& indexes) {
    std::string names;
    for (const UniqueIndex& index : indexes)
        names += (names.empty() ? "" : ", ") + index.name;
    return names;
}

} // namespace

// The rows must already be sorted by ordem. Values 1, 2 pass; 1, 3 fail at the second row, where 2
// is expected, and so does a repeated 1, 1. An empty list passes.
bool IsKeySeqOneToN(const std::vector<KeyColumn>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].ordem != static_cast<std::int16_t>(i + 1))
            return false;
    return true;
}

std::optional<std::size_t> KeyIndexAmong(const std::vector<UniqueIndex>& candidates,
                                         const std::string& keyName,
                                         const std::function<std::string()>& engineKeyIndex) {
    if (candidates.empty())
        return std::nullopt;
    // Indexes (a, b) and (a, b) give the same answer whichever is the key's, so the first is taken
    // without a name; (a, b) and (b, a) need one.
    if (std::all_of(candidates.begin(), candidates.end(), [&](const UniqueIndex& index) {
            return index.columns == candidates.front().columns;
        }))
        return 0;
    const auto named = [&](const std::string& name) -> std::optional<std::size_t> {
        // An empty name means unknown and must not match a candidate whose own name came back
        // empty.
        if (name.empty())
            return std::nullopt;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].name == name)
                return i;
        return std::nullopt;
    };
    // A key name that matches no candidate does not end the search; the engine is still asked, at
    // the cost of one more statement.
    if (const auto byKeyName = named(keyName))
        return byKeyName;
    return named(engineKeyIndex());
}

std::vector<std::string> KeyColumnsInKeyOrder(SQLHSTMT hstmt, const SourceTable& table,
                                              std::vector<KeyColumn> rows,
                                              const std::string& keyName,
                                              const DriverIdentity& driver, std::string& notice) {
    notice.clear();
    // Being stable, the sort leaves rows with equal KEY_SEQ in the order they were given.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const KeyColumn& a, const KeyColumn& b) { return a.ordem < b.ordem; });
    std::vector<std::string> columns;
    for (const auto& row : rows)
        columns.push_back(row.campo);
    // A one-column key has one order; a driver that numbers by key order
    // needs no second catalogue call.
    if (columns.size() < 2 || (!NumbersKeyByColumnPosition(driver) && IsKeySeqOneToN(rows)))
        return columns;

    std::vector<UniqueIndex> indexes;
    std::string error;
    if (!ReadUniqueIndexes(hstmt, table, indexes, error)) {
        notice = "A ordem das colunas da chave da tabela " + table.name +
                 " não pôde ser confirmada; gravada na ordem de KEY_SEQ.\n" + error;
        return columns;
    }
    // Whatever remains differs at most in column order, which is what lets KeyIndexAmong compare
    // only the order.
    std::erase_if(indexes, [&](const UniqueIndex& index) { return !HoldsExactly(index, columns); });
    if (indexes.empty()) {
        notice = "A ordem das colunas da chave da tabela " + table.name +
                 " não pôde ser confirmada (nenhum índice único tem exatamente essas colunas); "
                 "gravada na ordem de KEY_SEQ.";
        return columns;
    }
    // The callback can use hstmt because ReadUniqueIndexes has closed its cursor by now.
    const auto key = KeyIndexAmong(indexes, keyName,
                                   [&] { return EngineKeyIndex(hstmt, table, EngineOf(driver)); });
    if (!key) {
        // Another unique index with the same columns in another order: taking
        // either would be a guess.
        notice = "A ordem das colunas da chave da tabela " + table.name +
                 " não é conhecida: os índices únicos " + NamesOf(indexes) +
                 " têm essas colunas em ordens diferentes e não se sabe qual é o da chave; "
                 "gravada na ordem de KEY_SEQ.";
        return columns;
    }
    // HoldsExactly has matched the names, so only the order can change: rows in KEY_SEQ order a, b
    // with key index (b, a) return b, a.
    return indexes[*key].columns;
}

} // namespace qdb
