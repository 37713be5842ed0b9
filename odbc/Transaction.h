// Manual commit on a session for the life of the object: the statements run
// while it stands form one transaction, rolled back when it goes unless
// Commit succeeded, however the scope is left.
#pragma once

#include "odbc/Session.h"
#include "odbc/modQODBC.h"

namespace modQODBC {

class Transaction {
public:
    // Turns the session's autocommit off; Begun() says whether it could, with
    // the diagnostic in error when not.
    Transaction(Session& session, ErrorOut error);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Begun() const { return begun_; }
    // True when the transaction stands; after a failed commit the destructor
    // still rolls back.
    bool Commit(ErrorOut error);

private:
    Session& session_;
    bool begun_ = false;
    bool committed_ = false;
};

} // namespace modQODBC
