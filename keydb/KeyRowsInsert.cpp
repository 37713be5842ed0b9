#include "keydb/KeyRowsInsert.h"

#include "files/Seams.h"

#include <array>

using namespace modQODBC;

namespace qdb {

bool InsertKeyRows(SQLHSTMT stmt, const std::string& table, const KeyRows& rows, ODBCError& error,
                   std::string& failedTable) {
    if (rows.Count() == 0)
        return true;
    // One prepared insert: the statement is compiled once, not once a row.
    // The names come from ODBCGetText, at most 2,047 bytes: the buffers hold
    // any of them whole.
    std::array<char, 2048> tabela{}, campo{};
    SQLLEN tabelaLength = 0, campoLength = 0;
    std::int16_t ordem = 0;
    failedTable = rows.begin()->tabela; // where a failed prepare is told
    bool done = ODBCPrepare(stmt, "INSERT INTO " + table + " VALUES (?, ?, ?)", error) &&
                ODBCBindText(stmt, 1, tabela.data(), tabela.size(), &tabelaLength, 40, error) &&
                ODBCBindText(stmt, 2, campo.data(), campo.size(), &campoLength, 50, error) &&
                ODBCBindShort(stmt, 3, &ordem, error);
    for (auto row = rows.begin(); done && row != rows.end(); ++row) {
        failedTable = row->tabela;
        tabelaLength = static_cast<SQLLEN>(row->tabela.copy(tabela.data(), tabela.size()));
        campoLength = static_cast<SQLLEN>(row->campo.copy(campo.data(), campo.size()));
        ordem = row->ordem;
        done = ODBCExecute(stmt, error);
        files::reachSeam("keytable.row");
    }
    std::string ignored;
    ODBCCloseStmt(stmt, ignored);
    ODBCResetParams(stmt, ignored);
    return done;
}

} // namespace qdb
