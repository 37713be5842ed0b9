// The key table's replacement: dropped, created and filled with the rows
// read in one transaction on the key database, so that readers see the old
// table until the new one is complete.
#include "rebuild/RebuildRun.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "files/Seams.h"
#include "odbc/Transaction.h"
#include "odbc/modQODBC.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RunMessages.h"

#include <array>

using namespace modQODBC;

namespace qdb {

bool RebuildRun::ExecuteOnMDB(const std::string& statement) {
    bool moreData = false;
    const bool done = ODBCExecDirect(mdb_.Statement(), statement, erroODBC_, moreData);
    ODBCCloseStmt(mdb_.Statement(), ErroIgnorado);
    return done;
}

bool RebuildRun::GravaTabelaPK() {
    // Another run's replacement holds the key database's write lock for a
    // moment; the driver waits for it, and past its timeout the run says so and
    // waits again rather than fail.
    constexpr int kAttempts = 30;
    for (int attempt = 1;; ++attempt) {
        if (StopRequested())
            return false;
        if (!progress_.replacementStarts()) {
            interrompido_ = true;
            return false;
        }
        const std::string failure = ReplaceKeyTable(); // rolled back unless committed
        if (failure.empty())
            return true;
        progress_.replacementEnds();
        const bool busy = erroODBC_.IsTimeout();
        if (!busy || attempt == kAttempts) {
            reporter_.ReportError(failure);
            return false;
        }
        progress_.setMessage(std::string("Aguardando o ") + kKeyDatabaseFileName +
                             ", em uso por outro programa ...");
        progress_.processEvents();
    }
}

std::string RebuildRun::ReplaceKeyTable() {
    Transaction transaction(mdb_, erroODBC_);
    if (!transaction.Begun())
        return CantCreateKeyTable(TabelaPK_, erroODBC_.text);
    files::reachSeam("keytable.begun");
    // None there yet is no error; an old table that stays is, with the DROP's reason.
    if (!ExecuteOnMDB("DROP TABLE " + TabelaPK_) && erroODBC_.sqlState != "S0002" &&
        erroODBC_.sqlState != "42S02")
        return CantCreateKeyTable(TabelaPK_, erroODBC_.text);
    files::reachSeam("keytable.dropped");
    if (!ExecuteOnMDB("CREATE TABLE " + TabelaPK_ + " (" + " TABELA CHAR(40) NOT NULL ," +
                      " CAMPO  CHAR(50) NOT NULL ," + " ORDEM  SHORT NOT NULL)"))
        return CantCreateKeyTable(TabelaPK_, erroODBC_.text);
    ExecuteOnMDB("CREATE INDEX TabelaIDX ON " + TabelaPK_ + "(TABELA,ORDEM)");
    files::reachSeam("keytable.created");
    if (std::string failure = InsertRows(); !failure.empty())
        return failure;
    files::reachSeam("keytable.rows-written");
    if (!transaction.Commit(erroODBC_))
        return CantCreateKeyTable(TabelaPK_, erroODBC_.text);
    files::reachSeam("keytable.committed");
    return "";
}

std::string RebuildRun::InsertRows() {
    if (rows_.Count() == 0)
        return "";
    // One prepared insert: the statement is compiled once, not once a row.
    // The names come from ODBCGetText, at most 2,047 bytes: the buffers hold
    // any of them whole.
    const SQLHSTMT stmt = mdb_.Statement();
    std::array<char, 2048> tabela{}, campo{};
    SQLLEN tabelaLength = 0, campoLength = 0;
    std::int16_t ordem = 0;
    std::string failedTable = rows_.begin()->tabela; // where a failed prepare is told
    bool done = ODBCPrepare(stmt, "INSERT INTO " + TabelaPK_ + " VALUES (?, ?, ?)", erroODBC_) &&
                ODBCBindText(stmt, 1, tabela.data(), tabela.size(), &tabelaLength, 40, erroODBC_) &&
                ODBCBindText(stmt, 2, campo.data(), campo.size(), &campoLength, 50, erroODBC_) &&
                ODBCBindShort(stmt, 3, &ordem, erroODBC_);
    for (auto row = rows_.begin(); done && row != rows_.end(); ++row) {
        failedTable = row->tabela;
        tabelaLength = static_cast<SQLLEN>(row->tabela.copy(tabela.data(), tabela.size()));
        campoLength = static_cast<SQLLEN>(row->campo.copy(campo.data(), campo.size()));
        ordem = row->ordem;
        done = ODBCExecute(stmt, erroODBC_);
        files::reachSeam("keytable.row");
    }
    ODBCCloseStmt(stmt, ErroIgnorado);
    ODBCResetParams(stmt, ErroIgnorado);
    if (done)
        return "";
    return CantReadTableKeys(failedTable, currentSystem_, erroODBC_.text);
}

} // namespace qdb
