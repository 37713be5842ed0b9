#include "rebuild/DictionaryKeyReader.h"

#include "odbc/modQODBC.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace qdb {

namespace {

using namespace modQODBC;

// More places than this are not named in the query: it reads the whole
// database (or server) and the join here keeps what was listed.
constexpr std::size_t kMaxNamedPlaces = 64;

// Primary key constraints, each column with its place in the key.
constexpr char kPostgresKeys[] =
    "SELECT n.nspname, c.relname, a.attname"
    " FROM pg_catalog.pg_constraint k"
    " JOIN pg_catalog.pg_class c ON c.oid = k.conrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " CROSS JOIN LATERAL pg_catalog.generate_subscripts(k.conkey, 1) AS s(i)"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = k.conkey[s.i]"
    " WHERE k.contype = 'p'";
constexpr char kPostgresOrder[] = " ORDER BY k.conrelid, s.i";

// Per database: the unique indexes in the server's order (the key it promotes
// comes first) with their columns in index order, then the columns the server
// marks as the key's. Each part names one database with "=", which lets the
// server open only that database's tables.
constexpr char kMariaDbIndexes[] = "SELECT 0, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, COLUMN_NAME"
                                   " FROM information_schema.STATISTICS WHERE NON_UNIQUE = 0";
constexpr char kMariaDbKeyColumns[] = "SELECT 1, TABLE_SCHEMA, TABLE_NAME, '', COLUMN_NAME"
                                      " FROM information_schema.COLUMNS WHERE COLUMN_KEY = 'PRI'";

// Virtual tables have no key, and their module may not be loaded here.
constexpr char kSqliteKeys[] =
    "SELECT m.name, p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
    " WHERE m.type = 'table' AND m.sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND p.pk > 0"
    " ORDER BY m.rowid, p.pk";

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A MariaDB table as the query gave it.
struct MariaDbTable {
    std::vector<std::pair<std::string, std::vector<std::string>>> uniqueIndexes;
    std::vector<std::string> keyColumns; // COLUMN_KEY = 'PRI', in column order
};

// The key is the unique index that holds exactly the columns the server marks
// as the key's, the first in the server's order: the primary key, else the
// index it promoted.
std::vector<std::string> MariaDbKey(const MariaDbTable& table) {
    std::vector<std::string> marked = table.keyColumns;
    std::sort(marked.begin(), marked.end());
    for (const auto& [name, columns] : table.uniqueIndexes) {
        std::vector<std::string> held = columns;
        std::sort(held.begin(), held.end());
        if (held == marked)
            return columns;
    }
    return table.keyColumns;
}

} // namespace

DictionaryKeyReader::DictionaryKeyReader(Session& source, KeyDictionary engine,
                                         RebuildRun::FetchFunction fetch)
    : source_(source), engine_(engine), fetch_(std::move(fetch)) {}

std::string DictionaryKeyReader::JoinKey(std::string_view qualifier, std::string_view owner,
                                         std::string_view name) const {
    switch (engine_) {
    case KeyDictionary::PostgreSQL:
        return std::string(owner).append(1, '\0').append(name);
    case KeyDictionary::MariaDB:
        return std::string(qualifier).append(1, '\0').append(name);
    case KeyDictionary::SQLite:
    case KeyDictionary::None:
        break;
    }
    return AsciiLower(name);
}

bool DictionaryKeyReader::Begin(const SourceListing& tables, std::string& error) {
    Finish();
    tables_ = &tables;
    const bool read = Query(tables, error);
    std::string ignored;
    ODBCCloseStmt(source_.Statement(), ignored);
    ODBCResetParams(source_.Statement(), ignored);
    if (!read)
        Finish();
    return read;
}

bool DictionaryKeyReader::Query(const SourceListing& tables, std::string& error) {
    // The places the listing found its tables in, each named once.
    std::set<std::string> placeSet;
    for (std::size_t i = 0; i < tables.Count(); ++i) {
        const SourceTable table = tables[i];
        placeSet.emplace(engine_ == KeyDictionary::PostgreSQL ? table.owner : table.qualifier);
    }
    std::vector<std::string> places(placeSet.begin(), placeSet.end());
    if (engine_ == KeyDictionary::SQLite || places.size() > kMaxNamedPlaces)
        places.clear();

    std::string sql;
    std::vector<std::string> parameters;
    if (engine_ == KeyDictionary::PostgreSQL) {
        sql = kPostgresKeys;
        for (std::size_t p = 0; p < places.size(); ++p)
            sql += p == 0 ? " AND n.nspname IN (?" : ", ?";
        sql += places.empty() ? "" : ")";
        sql += kPostgresOrder;
        parameters = places;
    } else if (engine_ == KeyDictionary::MariaDB) {
        if (places.empty()) {
            sql = std::string(kMariaDbIndexes) + " UNION ALL " + kMariaDbKeyColumns;
        } else {
            for (const std::string& place : places) {
                sql += sql.empty() ? "" : " UNION ALL ";
                sql += std::string(kMariaDbIndexes) + " AND TABLE_SCHEMA = ? UNION ALL " +
                       kMariaDbKeyColumns + " AND TABLE_SCHEMA = ?";
                parameters.push_back(place);
                parameters.push_back(place);
            }
        }
    } else {
        sql = kSqliteKeys;
    }

    const SQLHSTMT stmt = source_.Statement();
    if (!ODBCExecuteWithTexts(stmt, sql, std::move(parameters), error))
        return false;

    std::unordered_map<std::string, MariaDbTable> mariaDbTables;
    for (;;) {
        const std::int16_t fetched = fetch_(stmt, error);
        if (fetched == 0)
            break;
        if (fetched != 1)
            return false;
        bool isNull = false;
        if (engine_ == KeyDictionary::MariaDB) {
            std::int16_t kind = 0;
            std::string database, table, index, column;
            if (!ODBCGetShort(stmt, 1, kind, isNull, error) ||
                !ODBCGetText(stmt, 2, database, isNull, error) ||
                !ODBCGetText(stmt, 3, table, isNull, error) ||
                !ODBCGetText(stmt, 4, index, isNull, error) ||
                !ODBCGetText(stmt, 5, column, isNull, error))
                return false;
            MariaDbTable& found = mariaDbTables[JoinKey(database, "", table)];
            if (kind == 1) {
                found.keyColumns.push_back(std::move(column));
            } else {
                if (found.uniqueIndexes.empty() || found.uniqueIndexes.back().first != index)
                    found.uniqueIndexes.emplace_back(std::move(index), std::vector<std::string>{});
                found.uniqueIndexes.back().second.push_back(std::move(column));
            }
            continue;
        }
        std::string schema, table, column;
        const bool postgres = engine_ == KeyDictionary::PostgreSQL;
        if ((postgres && !ODBCGetText(stmt, 1, schema, isNull, error)) ||
            !ODBCGetText(stmt, postgres ? 2 : 1, table, isNull, error) ||
            !ODBCGetText(stmt, postgres ? 3 : 2, column, isNull, error))
            return false;
        keys_[JoinKey("", schema, table)].push_back(std::move(column));
    }
    if (mariaDbTables.empty())
        return true;
    // The driver's copy of the result goes first, and each table's rows as its
    // key is made: one copy of the keys at a time.
    std::string ignored;
    ODBCCloseStmt(stmt, ignored);
    while (!mariaDbTables.empty()) {
        auto table = mariaDbTables.extract(mariaDbTables.begin());
        if (!table.mapped().keyColumns.empty())
            keys_.emplace(std::move(table.key()), MariaDbKey(table.mapped()));
    }
    return true;
}

PassKeyReader::TableKeys DictionaryKeyReader::Take(std::size_t i) {
    const SourceTable table = (*tables_)[i];
    TableKeys keys;
    keys.read = true;
    const auto found = keys_.find(JoinKey(table.qualifier, table.owner, table.name));
    if (found == keys_.end())
        return keys;
    // ORDEM is the column's place in the key, 1..n.
    for (std::size_t c = 0; c < found->second.size(); ++c)
        keys.rows.push_back(
            {std::string(table.name), found->second[c], static_cast<std::int16_t>(c + 1)});
    return keys;
}

void DictionaryKeyReader::Finish() noexcept {
    keys_.clear();
    tables_ = nullptr;
}

} // namespace qdb
