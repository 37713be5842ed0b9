#include "odbc/Session.h"

#include "odbc/modQODBC.h"

#include <sqlext.h>

namespace modQODBC {

bool Session::Open(const std::string& connectString, std::string& errorText) {
    Close();
    if (ODBCAllocEnv(env_, errorText) && ODBCAllocConnect(env_, dbc_, errorText)) {
        connected_ = ODBCDriverConnect(dbc_, connectString, errorText);
        if (connected_ && ODBCAllocStmt(dbc_, stmt_, errorText))
            return true;
    }
    Close();
    return false;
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

bool Session::BeginTransaction(std::string& errorText) {
    bool moreData = false;
    const SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    std::int32_t code = rc;
    if (ODBCFailed(code, errorText, SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT, moreData))
        return false;
    inTransaction_ = true;
    return true;
}

bool Session::EndTransaction(SQLSMALLINT completion, std::string& errorText) {
    bool moreData = false;
    std::int32_t code = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    const bool failed = ODBCFailed(code, errorText, SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT, moreData);
    if (!failed || completion == SQL_ROLLBACK) {
        inTransaction_ = false;
        code = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    return !failed;
}

bool Session::Commit(std::string& errorText) { return EndTransaction(SQL_COMMIT, errorText); }

void Session::Rollback() noexcept {
    std::string ignored;
    EndTransaction(SQL_ROLLBACK, ignored);
}

} // namespace modQODBC
