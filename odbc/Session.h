// One ODBC connection: its environment, the connection and one statement,
// made through the modQODBC wrappers and freed in order (statement,
// disconnect, connection, environment) when the session closes or goes.
#pragma once

#include "odbc/modQODBC.h"

#include <sql.h>

#include <string>

namespace modQODBC {

class Session {
public:
    Session() = default;
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Environment, connection, connect, statement. On a failure gives false with
    // the failed call's diagnostic in errorText, and has freed what it made.
    bool Open(const std::string& connectString, ErrorOut errorText);
    // Seconds a connect (SQL_ATTR_LOGIN_TIMEOUT) and each statement
    // (SQL_ATTR_QUERY_TIMEOUT) may take at the next Open; 0: no limit.
    struct Timeouts {
        int login = 0;
        int query = 0;
    };
    void SetTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }
    Timeouts GetTimeouts() const { return timeouts_; }
    void Close() noexcept;
    bool IsOpen() const { return stmt_ != SQL_NULL_HSTMT; }
    // What Open gives every statement of the session.
    void SetStatementAttributes(SQLHSTMT stmt) const;

    SQLHSTMT Statement() const { return stmt_; }
    SQLHDBC Connection() const { return dbc_; }

private:
    // Manual commit until Commit or Rollback (closing the session rolls back),
    // used through a Transaction only, so that none outlives its scope.
    friend class Transaction;
    bool BeginTransaction(ErrorOut errorText);
    bool Commit(ErrorOut errorText);
    void Rollback() noexcept;

    bool EndTransaction(SQLSMALLINT completion, ErrorOut errorText);

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
    bool inTransaction_ = false;
    Timeouts timeouts_;
};

// A statement of its own on an open session's connection, with the session's
// query timeout; dropped when it goes, and with it whatever the driver still
// held for it (some keep a whole result past SQLFreeStmt's SQL_CLOSE).
class SessionStatement {
public:
    SessionStatement() = default;
    ~SessionStatement() { Drop(); }
    SessionStatement(const SessionStatement&) = delete;
    SessionStatement& operator=(const SessionStatement&) = delete;

    bool Open(const Session& session, ErrorOut errorText);
    void Drop() noexcept;
    SQLHSTMT Get() const { return stmt_; }

private:
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

} // namespace modQODBC
