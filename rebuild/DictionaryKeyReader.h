// Reads the keys of every table a pass listed in one query against the
// engine's own dictionary, and hands each table its key joined to the listing
// here by where the table is and its name, by the engine's own rule for names:
//   PostgreSQL: pg_catalog's primary key constraints, in key order (schema and
//     name exact; information_schema would show a role only the tables it owns);
//   MariaDB/MySQL: information_schema.STATISTICS and COLUMNS alone (their joins
//     match names without regard to case, and a join over TABLES opens every
//     table of the server): the primary key, else the UNIQUE index the server
//     promotes to it, in the index's order (database and name exact);
//   SQLite: each table's PRIMARY KEY columns in key order (names without
//     regard to ASCII case, as SQLite matches them).
#pragma once

#include "odbc/Session.h"
#include "rebuild/DriverIdentity.h"
#include "rebuild/PassKeyReader.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace qdb {

class DictionaryKeyReader : public PassKeyReader {
public:
    // source: the run's connection, open; engine: not KeyDictionary::None.
    DictionaryKeyReader(modQODBC::Session& source, KeyDictionary engine,
                        RebuildRun::FetchFunction fetch);

    bool Begin(const SourceListing& tables, std::string& error) override;
    TableKeys Take(std::size_t i) override;
    void Finish() noexcept override;

private:
    // Where a table is and its name, as the engine compares them.
    std::string JoinKey(std::string_view qualifier, std::string_view owner,
                        std::string_view name) const;
    bool Query(const SourceListing& tables, std::string& error);

    modQODBC::Session& source_;
    const KeyDictionary engine_;
    const RebuildRun::FetchFunction fetch_;
    const SourceListing* tables_ = nullptr;
    // The key columns of every table the query gave, first key column first.
    std::unordered_map<std::string, std::vector<std::string>> keys_;
};

} // namespace qdb
