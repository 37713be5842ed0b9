#include "rebuild/read/ColumnSight.h"

#include "core/Text.h"
#include "odbc/modQODBC.h"
#include "rebuild/read/KeyOrder.h"

#include <algorithm>

namespace qdb {

using namespace modQODBC;

const char kKeyNotSeenWhole[] =
    "O usuário do Banco de Dados origem não vê todas as colunas desta tabela (não tem SELECT em "
    "todas) e a chave não pode ser lida inteira: conceda SELECT na tabela, ou em todas as "
    "colunas da chave.";

namespace {

// Tables a statement, joined (a join takes at most 61): one round trip for
// 32 tables where every one is allowed, as nearly all are. (A UNION of
// derived tables would have the server make a temporary table of each.)
constexpr std::size_t kTablesPerStatement = 32;

enum class Sight { Whole, Refused, Gone, Failed };

// Whether every table from first to last may be read whole. "LIMIT 0" reads
// no row and joins nothing.
Sight SeesWhole(SQLHSTMT hstmt, const SourceListing& tables, const std::uint32_t* first,
                const std::uint32_t* last, std::string& error) {
    std::string sql = "SELECT * FROM ";
    for (const std::uint32_t* i = first; i != last; ++i) {
        const SourceTable table = tables[*i];
        sql += (i == first ? "" : ", ") +
               (table.qualifier.empty() ? "" : QuotedIdentifier(table.qualifier, '`') + ".") +
               QuotedIdentifier(table.name, '`') + " AS t" + std::to_string(i - first);
    }
    sql += " LIMIT 0";
    ODBCError failure;
    bool moreData = false;
    const bool allowed = ODBCExecDirect(hstmt, sql, failure, moreData);
    std::string ignored;
    ODBCCloseStmt(hstmt, ignored);
    if (allowed)
        return Sight::Whole;
    // ER_TABLEACCESS_DENIED_ERROR, ER_COLUMNACCESS_DENIED_ERROR; ER_NO_SUCH_TABLE.
    if (failure.native == 1142 || failure.native == 1143)
        return Sight::Refused;
    if (failure.native == 1146)
        return Sight::Gone;
    error = failure.text;
    return Sight::Failed;
}

} // namespace

bool FindPartlySeenTables(SQLHSTMT hstmt, const SourceListing& tables,
                          const std::vector<std::uint32_t>& asked,
                          std::vector<std::uint32_t>& partlySeen, std::string& error) {
    std::string ignored;
    ODBCCloseStmt(hstmt, ignored);
    ODBCResetParams(hstmt, ignored);
    for (std::size_t at = 0; at < asked.size(); at += kTablesPerStatement) {
        const std::uint32_t* first = asked.data() + at;
        const std::uint32_t* last = first + std::min(kTablesPerStatement, asked.size() - at);
        const Sight together = SeesWhole(hstmt, tables, first, last, error);
        if (together == Sight::Whole)
            continue;
        if (together == Sight::Failed)
            return false;
        for (const std::uint32_t* i = first; i != last; ++i) {
            // A table dropped since the listing hides nothing: its read tells what it finds.
            const Sight alone = SeesWhole(hstmt, tables, i, i + 1, error);
            if (alone == Sight::Failed)
                return false;
            if (alone == Sight::Refused)
                partlySeen.push_back(*i);
        }
    }
    return true;
}

bool ReadShownPrimaryIndex(SQLHSTMT hstmt, const SourceTable& table,
                           std::optional<std::vector<std::string>>& columns, std::string& error) {
    std::vector<UniqueIndex> indexes;
    columns.reset();
    if (!ReadUniqueIndexes(hstmt, table, indexes, error))
        return false;
    for (UniqueIndex& index : indexes)
        if (index.name == "PRIMARY")
            columns = std::move(index.columns);
    return true;
}

void KeepOnlyWholeKey(RebuildRun::TableKeys& keys,
                      const std::optional<std::vector<std::string>>& primary) {
    if (!keys.read)
        return;
    std::vector<std::string> key;
    for (const KeyTableRow& row : keys.rows)
        key.push_back(row.campo);
    std::vector<std::string> shown = primary.value_or(std::vector<std::string>{});
    std::sort(key.begin(), key.end());
    std::sort(shown.begin(), shown.end());
    if (primary && !shown.empty() && key == shown)
        return;
    keys.read = false;
    keys.rows.clear();
    keys.notice.clear();
    keys.error = kKeyNotSeenWhole;
}

} // namespace qdb
