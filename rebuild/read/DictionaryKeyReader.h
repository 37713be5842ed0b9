// Reads the keys of every table a pass listed in one query against the
// engine's own dictionary, and hands each table its key joined to the listing
// here by where the table is and its name, by the engine's own rule for names:
//   PostgreSQL: pg_catalog's primary key constraints, in key order (schema and
//     name exact; information_schema would show a role only the tables it owns);
//   MariaDB/MySQL: information_schema.STATISTICS and COLUMNS alone (their joins
//     match names without regard to case, and a join over TABLES opens every
//     table of the server): the primary key, else the UNIQUE index the server
//     promotes to it, in the index's order (database and name exact); a
//     table shown without a PRIMARY index whose columns the user sees only in
//     part is a failure (rebuild/ColumnSight.h);
//   SQLite: each table's PRIMARY KEY columns in key order (names without
//     regard to ASCII case, as SQLite matches them).
#pragma once

#include "odbc/Session.h"
#include "rebuild/read/DriverIdentity.h"
#include "rebuild/read/PassKeyReader.h"
#include "rebuild/read/TableKeyColumns.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdb {

class DictionaryKeyReader : public PassKeyReader {
public:
    // source: the run's connection, open; engine: not KeyDictionary::None.
    DictionaryKeyReader(modQODBC::Session& source, KeyDictionary engine,
                        RebuildRun::FetchFunction fetch);

    bool Begin(const SourceListing& tables, std::string& error) override;
    std::optional<KeyRows::Sizes> RowSizes() const override;
    TableKeys Take(std::size_t i) override;
    void Finish() noexcept override;

private:
    // The listed tables at the place (catalogue or schema, as the engine has
    // them) and of the name a dictionary row gives, by the engine's rule.
    // Where listed table i is, as the dictionary names it (the catalogue or
    // schema; nothing for SQLite, whose dictionary is one database's).
    std::string_view PlaceOf(std::size_t i) const;
    // <0, 0, >0 as listed table i stands to (place, name), by the engine's rule.
    int Compare(std::size_t i, std::string_view place, std::string_view name) const;
    std::pair<const std::uint32_t*, const std::uint32_t*> Listed(std::string_view place,
                                                                 std::string_view name) const;
    // The query on the reader's own statement; once one is under way, the
    // listing's order for the join (made after the driver has taken its result
    // in, which is when it holds the most).
    bool Execute(const std::string& sql, std::vector<std::string> parameters, std::string& error);
    void OrderForJoin();
    // Each dictionary row's texts, columns 1..count, until the result ends.
    bool ReadRows(int count, const std::function<void(std::vector<std::string>&)>& row,
                  std::string& error);
    bool Query(const SourceListing& tables, std::string& error);
    bool QueryMariaDb(const std::vector<std::string>& places, std::string& error);

    modQODBC::Session& source_;
    const KeyDictionary engine_;
    const RebuildRun::FetchFunction fetch_;
    const SourceListing* tables_ = nullptr;
    // The dictionary's statement, dropped once read: the driver may hold the
    // whole result until then.
    modQODBC::SessionStatement statement_;
    // The listing's positions, ordered by place and name as the engine compares them.
    std::vector<std::uint32_t> byName_;
    // The key columns of each listed table, by its position.
    TableKeyColumns keys_;
    // MariaDB: the listed tables whose key the user cannot see whole.
    std::vector<bool> partlySeen_;
};

} // namespace qdb
