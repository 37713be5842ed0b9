#include "odbc/Session.h"

#include "odbc/modQODBC.h"

#include <sqlext.h>

namespace modQODBC {

bool Session::Open(const std::string& connectString, ErrorOut errorText) {
    Close();
    if (ODBCAllocEnv(env_, errorText) && ODBCAllocConnect(env_, dbc_, errorText)) {
        // A driver that cannot limit its waits says so here; the run's own
        // watch on its calls still does.
        if (timeouts_.login > 0)
            SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.login)),
                              0);
        connected_ = ODBCDriverConnect(dbc_, connectString, errorText);
        if (connected_ && ODBCAllocStmt(dbc_, stmt_, errorText)) {
            SetStatementAttributes(stmt_);
            return true;
        }
    }
    Close();
    return false;
}

void Session::SetStatementAttributes(SQLHSTMT stmt) const {
    if (timeouts_.query > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.query)), 0);
}

void Session::Close() noexcept {
    std::string ignored; // clean-up calls' error text: never shown or read
    if (inTransaction_)
        Rollback();
    if (stmt_ != SQL_NULL_HSTMT)
        ODBCDropStmt(stmt_, ignored);
    if (connected_)
        ODBCDisconnect(dbc_, ignored);
    if (dbc_ != SQL_NULL_HDBC)
        ODBCFreeConnect(dbc_, ignored);
    if (env_ != SQL_NULL_HENV)
        ODBCFreeEnv(env_, ignored);
    // A free that failed keeps its handle; the session forgets it, the connection being gone.
    stmt_ = SQL_NULL_HSTMT;
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
}

bool Session::BeginTransaction(ErrorOut errorText) {
    if (!ODBCSetAutoCommit(dbc_, false, errorText))
        return false;
    inTransaction_ = true;
    return true;
}

bool Session::EndTransaction(SQLSMALLINT completion, ErrorOut errorText) {
    const bool ended = ODBCEndTran(dbc_, completion, errorText);
    if (ended || completion == SQL_ROLLBACK) {
        inTransaction_ = false;
        std::string ignored; // the transaction's own outcome is what the caller hears
        ODBCSetAutoCommit(dbc_, true, ignored);
    }
    return ended;
}

bool Session::Commit(ErrorOut errorText) { return EndTransaction(SQL_COMMIT, errorText); }

void Session::Rollback() noexcept {
    std::string ignored;
    EndTransaction(SQL_ROLLBACK, ignored);
}

bool SessionStatement::Open(const Session& session, ErrorOut errorText) {
    Drop();
    if (!ODBCAllocStmt(session.Connection(), stmt_, errorText)) {
        stmt_ = SQL_NULL_HSTMT;
        return false;
    }
    session.SetStatementAttributes(stmt_);
    return true;
}

void SessionStatement::Drop() noexcept {
    std::string ignored;
    if (stmt_ != SQL_NULL_HSTMT)
        ODBCDropStmt(stmt_, ignored);
    stmt_ = SQL_NULL_HSTMT; // a drop that failed: the connection frees it when it goes
}

} // namespace modQODBC
