// Reads a pass's keys one catalogue call per table (SQLPrimaryKeys, each
// driver deciding how), on the run's connection or over several
// (ParallelKeyReader): the way every driver can be read, and the yardstick the
// dictionary read must equal.
#pragma once

#include "odbc/Session.h"
#include "rebuild/read/PassKeyReader.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qdb {

class ParallelKeyReader;

class PerTableKeyReader : public PassKeyReader {
public:
    using ReadFunction = std::function<TableKeys(modQODBC::Session&, const SourceTable&)>;

    // source: the run's connection, open; read: one table's key over a session;
    // parallel: the extra connections, or nullptr to read on source alone.
    // pkeyNamedIndexes: the driver is psqlodbc (TakesPkeyNamedIndexForKey):
    // the tables that have a primary key are read once per pass, and any other
    // table's answer is no key. columnSight: the server is MariaDB, which
    // may show the user only some of a table's columns: each such table's
    // key is kept only where it is seen whole (rebuild/ColumnSight.h).
    PerTableKeyReader(modQODBC::Session& source, ReadFunction read, ParallelKeyReader* parallel,
                      bool pkeyNamedIndexes, bool columnSight = false);

    bool Begin(const SourceListing& tables, std::string& error) override;
    TableKeys Take(std::size_t i) override;
    std::vector<std::string> TakeNotices() override;
    void Finish() noexcept override;

private:
    bool ReadTablesWithKey(const SourceListing& tables, std::string& error);
    bool FindPartlySeen(const SourceListing& tables, std::string& error);

    modQODBC::Session& source_;
    const ReadFunction read_;
    ParallelKeyReader* const parallel_;
    const bool pkeyNamedIndexes_;
    const bool columnSight_;
    const SourceListing* tables_ = nullptr;
    // schema "\0" table of every table with a primary key, when known.
    std::optional<std::unordered_set<std::string>> tablesWithKey_;
    std::vector<std::string> notices_;
    // The tables the user sees only in part, by position: the PRIMARY index
    // the server shows of each, if any.
    std::unordered_map<std::size_t, std::optional<std::vector<std::string>>> partlySeen_;
};

} // namespace qdb
