// The reading of one table's key (SQLPrimaryKeys, put in key order), and the
// keeping of its rows for the key table's replacement.
#include "rebuild/RebuildRun.h"

#include "core/ErrorReporter.h"
#include "odbc/modQODBC.h"
#include "rebuild/KeyOrder.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RunMessages.h"

#include <utility>

using namespace modQODBC;

namespace qdb {

bool RebuildRun::ObtemPKs(const std::string& sTabela, const std::string& sTableQualifier,
                          const std::string& sTableOwner) {
    return KeepTableKeys(sTabela, ReadTableKeys(origem_, {sTabela, sTableQualifier, sTableOwner}));
}

RebuildRun::TableKeys RebuildRun::ReadTableKeys(Session& source, const SourceTable& table) const {
    // Error texts of its own: several threads may read at once.
    std::string ignored;
    TableKeys keys;
    const SQLHSTMT hStmtOrigem = source.Statement();
    ODBCCloseStmt(hStmtOrigem, ignored);
    if (ODBCPrimaryKeys(hStmtOrigem, table.qualifier, table.owner, table.name, keys.error)) {
        std::vector<KeyColumn> key;
        std::string keyName;
        for (;;) {
            // The fetch's diagnostic goes into the message when it fails: a key
            // list cut short must not pass for the whole key.
            const std::int16_t fetched = fetch_(hStmtOrigem, keys.error);
            if (fetched == 0) {
                ODBCCloseStmt(hStmtOrigem, ignored);
                const std::vector<std::string> columns = KeyColumnsInKeyOrder(
                    hStmtOrigem, table, std::move(key), keyName, sourceDriver_, keys.notice);
                // ORDEM is the column's place in the key, 1..n.
                for (std::size_t i = 0; i < columns.size(); ++i)
                    keys.rows.push_back({table.name, columns[i], static_cast<std::int16_t>(i + 1)});
                keys.read = true;
                return keys;
            }
            if (fetched != 1)
                break;
            KeyColumn column;
            bool isNull = false;
            if (!ODBCGetText(hStmtOrigem, 4, column.campo, isNull, keys.error) ||
                !ODBCGetShort(hStmtOrigem, 5, column.ordem, isNull, keys.error))
                break;
            // PK_NAME only tells two same-column indexes apart: not having it is no failure.
            ODBCGetText(hStmtOrigem, 6, keyName, isNull, ignored);
            key.push_back(std::move(column));
        }
    }
    ODBCCloseStmt(hStmtOrigem, ignored);
    return keys;
}

bool RebuildRun::KeepTableKeys(const std::string& sTabela, TableKeys keys) {
    if (keys.read) {
        if (!keys.notice.empty())
            progress_.showNotice(keys.notice);
        for (const KeyTableRow& row : keys.rows)
            rows_.Add(row.tabela, row.campo, row.ordem);
        return true;
    }
    erroODBC_ = {std::move(keys.error), "", 0};
    reporter_.ReportError(CantReadTableKeys(sTabela, currentSystem_, erroODBC_.text));
    return false;
}

} // namespace qdb
