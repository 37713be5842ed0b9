/*
 * Reads keys table by table and checks each answer against facts gathered beforehand. Begin uses
 * the source's statement to find the tables seen only in part and those with a primary key, then
 * starts the parallel reader, if there is one. Take gets a key from that reader or by a direct
 * call and applies those facts to it. Finish drops the facts but not the notices, which wait for
 * TakeNotices.
 */
#include "rebuild/read/PerTableKeyReader.h"

#include "core/Text.h"
#include "odbc/modQODBC.h"
#include "rebuild/read/ColumnSight.h"
#include "rebuild/read/ParallelKeyReader.h"

#include <set>
#include <utility>

namespace qdb {

namespace {

using namespace modQODBC;

constexpr std::size_t kMaxNamedSchemas = 64;

// The tables with a primary key: what psqlodbc's own key query reads
// (pg_index), so that whoever can read keys table by table can read this.
constexpr char kTablesWithKey[] = "SELECT n.nspname, c.relname FROM pg_catalog.pg_index i"
                                  " JOIN pg_catalog.pg_class c ON c.oid = i.indrelid"
                                  " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                  " WHERE i.indisprimary";

// The zero byte keeps pairs apart: without it schema "a" with table "bc" and schema "ab" with
// table "c" would give the same text.
std::string SchemaAndTable(std::string_view schema, std::string_view table) {
    return std::string(schema).append(1, '\0').append(table);
}

} // namespace

PerTableKeyReader::PerTableKeyReader(Session& source, ReadFunction read,
                                     ParallelKeyReader* parallel, bool pkeyNamedIndexes,
                                     bool columnSight)
    : source_(source), read_(std::move(read)), parallel_(parallel),
      pkeyNamedIndexes_(pkeyNamedIndexes), columnSight_(columnSight) {}

bool PerTableKeyReader::Begin(const SourceListing& tables, std::string& error) {
    Finish();
    tables_ = &tables;
    if (columnSight_ && !FindPartlySeen(tables, error)) {
        Finish();
        return false;
    }
    if (pkeyNamedIndexes_) {
        std::string keyedError;
        // A failure here does not end the pass. The set may be half filled and would strip keys
        // from tables it never reached, so it is dropped and Take skips that check.
        if (!ReadTablesWithKey(tables, keyedError)) {
            tablesWithKey_.reset();
            notices_.push_back("Não foi possível confirmar quais tabelas têm Primary Key; as "
                               "chaves são gravadas como o driver as informa.\n" +
                               TrimSpaces(keyedError));
        }
        // The key reads use this session next, so the cursor and the bound schema names come off
        // its statement first, whether the query worked or not.
        std::string ignored;
        ODBCCloseStmt(source_.Statement(), ignored);
        ODBCResetParams(source_.Statement(), ignored);
    }
    // Started last: from here on the threads may be calling over the run's connection, whose
    // statement the reads above needed.
    if (parallel_) {
        try {
            parallel_->Start(tables);
        } catch (...) {
            parallel_->Finish(); // a thread that could not start: those started end first
            throw;
        }
    }
    return true;
}

bool PerTableKeyReader::FindPartlySeen(const SourceListing& tables, std::string& error) {
    std::vector<std::uint32_t> every(tables.Count()), partlySeen;
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = static_cast<std::uint32_t>(i);
    const SQLHSTMT stmt = source_.Statement();
    if (!FindPartlySeenTables(stmt, tables, every, partlySeen, error))
        return false;
    // The subscript makes an entry even where no PRIMARY index is shown, so Take still finds the
    // table among those seen in part.
    for (const std::uint32_t i : partlySeen)
        if (!ReadShownPrimaryIndex(stmt, tables[i], partlySeen_[i], error))
            return false;
    return true;
}

bool PerTableKeyReader::ReadTablesWithKey(const SourceListing& tables, std::string& error) {
    std::set<std::string> schemaSet;
    for (std::size_t i = 0; i < tables.Count(); ++i)
        schemaSet.emplace(tables[i].owner);
    std::vector<std::string> schemas(schemaSet.begin(), schemaSet.end());
    // Over 64 distinct schemas, like an empty listing, leave the query without a filter: it
    // returns more tables, but Take looks up only listed ones. Two schemas give " AND n.nspname IN
    // (?, ?)".
    if (schemas.size() > kMaxNamedSchemas)
        schemas.clear();
    std::string sql = kTablesWithKey;
    for (std::size_t s = 0; s < schemas.size(); ++s)
        sql += s == 0 ? " AND n.nspname IN (?" : ", ?";
    sql += schemas.empty() ? "" : ")";

    const SQLHSTMT stmt = source_.Statement();
    if (!ODBCExecuteWithTexts(stmt, sql, schemas, error))
        return false;
    tablesWithKey_.emplace();
    for (;;) {
        const std::int16_t fetched = ODBCFetch(stmt, error);
        if (fetched == 0)
            return true;
        std::string schema, table;
        bool isNull = false;
        if (fetched != 1 || !ODBCGetText(stmt, 1, schema, isNull, error) ||
            !ODBCGetText(stmt, 2, table, isNull, error))
            return false;
        tablesWithKey_->insert(SchemaAndTable(schema, table));
    }
}

PassKeyReader::TableKeys PerTableKeyReader::Take(std::size_t i) {
    const SourceTable table = (*tables_)[i];
    TableKeys keys = parallel_
                         ? parallel_->Take(i)
                         : read_(source_, {std::string(table.name), std::string(table.qualifier),
                                           std::string(table.owner)});
    // The driver's answer for a table without a primary key is some index's
    // columns: the table has no key.
    if (keys.read && tablesWithKey_ &&
        !tablesWithKey_->contains(SchemaAndTable(table.owner, table.name))) {
        // The read flag stays set, so the table counts as read and without a key, not as failed.
        keys.rows.clear();
        keys.notice.clear();
    }
    if (const auto seen = partlySeen_.find(i); seen != partlySeen_.end())
        KeepOnlyWholeKey(keys, seen->second);
    return keys;
}

std::vector<std::string> PerTableKeyReader::TakeNotices() {
    std::vector<std::string> notices = std::move(notices_);
    notices_.clear();
    // Asked on each call, because the extra connections may still be opening when Begin returns.
    if (parallel_)
        if (const auto refusal = parallel_->TakeRefusal())
            notices.push_back("O Banco de Dados origem aceitou " + std::to_string(refusal->opened) +
                              " das " + std::to_string(refusal->asked) +
                              " conexões pedidas; as Primary Keys são lidas com " +
                              std::to_string(refusal->opened) + ".");
    return notices;
}

void PerTableKeyReader::Finish() noexcept {
    // Joins the threads, which read the listing until then; only afterwards may the caller change
    // it.
    if (parallel_)
        parallel_->Finish();
    tables_ = nullptr;
    tablesWithKey_.reset();
    partlySeen_.clear();
}

} // namespace qdb
