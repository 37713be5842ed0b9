#include "rebuild/read/DictionaryKeyReader.h"

#include "odbc/modQODBC.h"
#include "rebuild/read/ColumnSight.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace qdb {

namespace {

using namespace modQODBC;

// More places than this are not named in the query: it reads the whole
// database (or server) and the join here keeps what was listed.
constexpr std::size_t kMaxNamedPlaces = 64;

// Primary key constraints, each column with its place in the key before its
// name ("2 codigo"): a column more would cost the driver, which holds the
// whole result, some 50 bytes a row (7 MiB at 100,000 tables). The key's
// columns are looked up by index in pg_attribute: a set-returning function
// over conkey is estimated at 1,000 rows a key, which hashes all of
// pg_attribute instead (twice the server's time, and JIT compiling above
// some 10,000 tables). Not sorted there: the join here takes rows in any
// order and puts each key's columns in place, and the server's sort spilled
// to disk at 100,000 tables.
constexpr char kPostgresKeys[] =
    "SELECT n.nspname, c.relname,"
    " pg_catalog.array_position(k.conkey, a.attnum)::pg_catalog.text || ' ' || a.attname"
    " FROM pg_catalog.pg_constraint k"
    " JOIN pg_catalog.pg_class c ON c.oid = k.conrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY (k.conkey)"
    " WHERE k.contype = 'p'";

// The unique indexes in the server's order (the key it promotes comes first)
// with their columns in index order; the columns the server marks as the key's.
constexpr char kMariaDbIndexes[] = "SELECT TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, COLUMN_NAME"
                                   " FROM information_schema.STATISTICS WHERE NON_UNIQUE = 0";
constexpr char kMariaDbKeyColumns[] = "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME"
                                      " FROM information_schema.COLUMNS WHERE COLUMN_KEY = 'PRI'";

// Virtual tables have no key, and their module may not be loaded here.
constexpr char kSqliteKeys[] =
    "SELECT m.name, p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
    " WHERE m.type = 'table' AND m.sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND p.pk > 0"
    " ORDER BY m.rowid, p.pk";

// Names as SQLite matches them: without regard to ASCII case.
int CompareFolded(std::string_view a, std::string_view b) {
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
    };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The key is the first unique index, in the server's order, that holds exactly
// the columns the server marks as the key's: the primary key, else the index
// it promoted.
bool HoldsMarked(std::vector<std::string> index, std::vector<std::string> marked) {
    std::sort(index.begin(), index.end());
    std::sort(marked.begin(), marked.end());
    return index == marked;
}

} // namespace

DictionaryKeyReader::DictionaryKeyReader(Session& source, KeyDictionary engine,
                                         RebuildRun::FetchFunction fetch)
    : source_(source), engine_(engine), fetch_(std::move(fetch)) {}

std::string_view DictionaryKeyReader::PlaceOf(std::size_t i) const {
    switch (engine_) {
    case KeyDictionary::PostgreSQL:
        return tables_->Owner(i);
    case KeyDictionary::SQLite:
        return {};
    default:
        return tables_->Qualifier(i);
    }
}

int DictionaryKeyReader::Compare(std::size_t i, std::string_view place,
                                 std::string_view name) const {
    if (engine_ == KeyDictionary::SQLite)
        return CompareFolded(tables_->Name(i), name);
    const int byPlace = PlaceOf(i).compare(place);
    return byPlace != 0 ? byPlace : tables_->Name(i).compare(name);
}

std::pair<const std::uint32_t*, const std::uint32_t*>
DictionaryKeyReader::Listed(std::string_view place, std::string_view name) const {
    const std::uint32_t* begin = byName_.data();
    const std::uint32_t* end = begin + byName_.size();
    const std::uint32_t* first = std::partition_point(
        begin, end, [&](std::uint32_t i) { return Compare(i, place, name) < 0; });
    const std::uint32_t* last = std::partition_point(
        first, end, [&](std::uint32_t i) { return Compare(i, place, name) == 0; });
    return {first, last};
}

bool DictionaryKeyReader::Begin(const SourceListing& tables, std::string& error) {
    Finish();
    tables_ = &tables;
    const bool read = statement_.Open(source_, error) && Query(tables, error);
    statement_.Drop();
    byName_ = std::vector<std::uint32_t>(); // its room freed ("= {}" keeps it)
    if (!read)
        Finish();
    return read;
}

void DictionaryKeyReader::OrderForJoin() {
    if (byName_.size() == tables_->Count())
        return;
    byName_.resize(tables_->Count());
    for (std::size_t i = 0; i < byName_.size(); ++i)
        byName_[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(byName_.begin(), byName_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return Compare(a, PlaceOf(b), tables_->Name(b)) < 0;
    });
    keys_.Reset(tables_->Count());
}

bool DictionaryKeyReader::Execute(const std::string& sql, std::vector<std::string> parameters,
                                  std::string& error) {
    std::string ignored;
    ODBCCloseStmt(statement_.Get(), ignored);
    ODBCResetParams(statement_.Get(), ignored);
    if (!ODBCExecuteWithTexts(statement_.Get(), sql, std::move(parameters), error))
        return false;
    OrderForJoin();
    return true;
}

bool DictionaryKeyReader::ReadRows(int count,
                                   const std::function<void(std::vector<std::string>&)>& row,
                                   std::string& error) {
    const SQLHSTMT stmt = statement_.Get();
    std::vector<std::string> texts(static_cast<std::size_t>(count));
    for (;;) {
        const std::int16_t fetched = fetch_(stmt, error);
        if (fetched == 0)
            return true;
        if (fetched != 1)
            return false;
        bool isNull = false;
        for (int c = 0; c < count; ++c)
            if (!ODBCGetText(stmt, static_cast<std::int16_t>(c + 1), texts[c], isNull, error))
                return false;
        row(texts);
    }
}

bool DictionaryKeyReader::Query(const SourceListing& tables, std::string& error) {
    // The places the listing found its tables in, each named once.
    std::set<std::string_view> placeSet;
    for (std::size_t i = 0; i < tables.Count(); ++i)
        placeSet.emplace(PlaceOf(i));
    std::vector<std::string> places(placeSet.begin(), placeSet.end());
    if (engine_ == KeyDictionary::SQLite || places.size() > kMaxNamedPlaces)
        places.clear();

    if (engine_ == KeyDictionary::MariaDB)
        return QueryMariaDb(places, error);
    const bool postgres = engine_ == KeyDictionary::PostgreSQL;
    std::string sql = postgres ? kPostgresKeys : kSqliteKeys;
    if (postgres) {
        for (std::size_t p = 0; p < places.size(); ++p)
            sql += p == 0 ? " AND n.nspname IN (?" : ", ?";
        sql += places.empty() ? "" : ")";
    }
    if (!Execute(sql, std::move(places), error))
        return false;
    if (!postgres)
        return ReadRows(
            2,
            [&](std::vector<std::string>& row) {
                const auto [first, last] = Listed("", row[0]);
                for (auto i = first; i != last; ++i)
                    keys_.Add(*i, row[1]);
            },
            error);
    std::optional<std::string> badPlace; // not a place and a name: the read fails
    const bool read = ReadRows(
        3,
        [&](std::vector<std::string>& row) {
            const std::string_view placed = row[2];
            const std::size_t blank = placed.find(' ');
            std::uint16_t place = 0;
            const char* end = placed.data() + std::min(blank, placed.size());
            if (blank == std::string_view::npos ||
                std::from_chars(placed.data(), end, place).ptr != end || place == 0) {
                badPlace = row[2];
                return;
            }
            const auto [first, last] = Listed(row[0], row[1]);
            for (auto i = first; i != last; ++i)
                keys_.Add(*i, placed.substr(blank + 1), place);
        },
        error);
    if (read && badPlace)
        error = "A coluna da chave veio sem a sua posição: \"" + *badPlace + "\"";
    return read && !badPlace;
}

bool DictionaryKeyReader::QueryMariaDb(const std::vector<std::string>& places, std::string& error) {
    // Each part names one database with "=", which lets the server open only
    // that database's tables.
    const auto inPlaces = [&](const char* part, std::vector<std::string>& parameters) {
        std::string sql;
        for (const std::string& place : places) {
            sql += sql.empty() ? "" : " UNION ALL ";
            sql += std::string(part) + " AND TABLE_SCHEMA = ?";
            parameters.push_back(place);
        }
        return places.empty() ? std::string(part) : sql;
    };
    // First the unique indexes in the server's order, each one's columns in
    // index order: a table's PRIMARY is its key. Only a table without one may
    // have a unique index the server promoted; the columns it marks as the
    // key's tell which (the first that holds exactly those), and are read only
    // when such a table is there: the columns of every table cost the server
    // as much again as the indexes.
    // One index's rows at a time: the result is the driver's to hold.
    std::vector<bool> settled(tables_->Count());
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> candidates; // in server order
    std::vector<std::string> index; // database, table, index name, then its columns
    const auto closeIndex = [&] {
        if (index.size() < 4)
            return;
        const auto [first, last] = Listed(index[0], index[1]);
        const std::vector<std::string> columns(index.begin() + 3, index.end());
        for (auto i = first; i != last; ++i) {
            if (settled[*i])
                continue;
            if (index[2] != "PRIMARY") {
                candidates.emplace_back(*i, columns);
                continue;
            }
            for (const std::string& column : columns)
                keys_.Add(*i, column);
            settled[*i] = true;
        }
    };
    const auto addIndexColumn = [&](std::vector<std::string>& row) {
        if (index.size() < 3 || !std::equal(row.begin(), row.begin() + 3, index.begin())) {
            closeIndex();
            index.assign(row.begin(), row.begin() + 3);
        }
        index.push_back(row[3]);
    };
    std::vector<std::string> parameters;
    std::string sql = inPlaces(kMariaDbIndexes, parameters);
    if (!Execute(sql, std::move(parameters), error) || !ReadRows(4, addIndexColumn, error))
        return false;
    closeIndex();
    // A table shown without a PRIMARY index may have a key the user cannot
    // see whole: it is told so, not taken as keyless (rebuild/ColumnSight.h).
    std::vector<std::uint32_t> withoutPrimary, partlySeen;
    for (std::uint32_t i = 0; i < settled.size(); ++i)
        if (!settled[i])
            withoutPrimary.push_back(i);
    if (!FindPartlySeenTables(statement_.Get(), *tables_, withoutPrimary, partlySeen, error))
        return false;
    partlySeen_.assign(tables_->Count(), false);
    for (const std::uint32_t i : partlySeen) {
        partlySeen_[i] = true;
        settled[i] = true;
    }
    const bool promotable =
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const auto& candidate) { return !settled[candidate.first]; });
    if (!promotable)
        return true;

    const auto addKeyColumn = [&](std::vector<std::string>& row) {
        const auto [first, last] = Listed(row[0], row[1]);
        for (auto i = first; i != last; ++i)
            if (!settled[*i])
                keys_.Add(*i, row[2]);
    };
    parameters.clear();
    sql = inPlaces(kMariaDbKeyColumns, parameters);
    if (!Execute(sql, std::move(parameters), error) || !ReadRows(3, addKeyColumn, error))
        return false;
    for (const auto& [i, columns] : candidates) {
        if (settled[i] || keys_.Count(i) == 0 || !HoldsMarked(columns, keys_.Key(i)))
            continue;
        keys_.Replace(i, columns);
        settled[i] = true;
    }
    return true;
}

std::optional<KeyRows::Sizes> DictionaryKeyReader::RowSizes() const {
    KeyRows::Sizes sizes;
    for (std::size_t i = 0; i < tables_->Count(); ++i) {
        if (keys_.Count(i) == 0)
            continue;
        sizes.tableNameBytes += tables_->Name(i).size();
        sizes.rows += keys_.Count(i);
        sizes.columnNameBytes += keys_.NameBytes(i);
    }
    return sizes;
}

PassKeyReader::TableKeys DictionaryKeyReader::Take(std::size_t i) {
    TableKeys keys;
    if (i < partlySeen_.size() && partlySeen_[i]) {
        keys.error = kKeyNotSeenWhole;
        keys.partlySeen = true;
        return keys;
    }
    keys.read = true;
    const std::vector<std::string> columns = keys_.Key(i);
    const std::string_view name = tables_->Name(i);
    // ORDEM is the column's place in the key, 1..n.
    for (std::size_t c = 0; c < columns.size(); ++c)
        keys.rows.push_back({std::string(name), columns[c], static_cast<std::int16_t>(c + 1)});
    return keys;
}

void DictionaryKeyReader::Finish() noexcept {
    statement_.Drop();
    keys_.Clear();
    byName_ = std::vector<std::uint32_t>();
    partlySeen_ = std::vector<bool>();
    tables_ = nullptr;
}

} // namespace qdb
