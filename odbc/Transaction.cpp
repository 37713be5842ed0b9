/*
 * Two flags decide whether the destructor owes a rollback: only a transaction that began and was
 * not committed gets one.
 */
#include "odbc/Transaction.h"

namespace modQODBC {

Transaction::Transaction(Session& session, ErrorOut error)
    : session_(session), begun_(session.BeginTransaction(error)) {}

Transaction::~Transaction() {
    if (begun_ && !committed_)
        session_.Rollback();
}

bool Transaction::Commit(ErrorOut error) {
    committed_ = begun_ && session_.Commit(error);
    return committed_;
}

} // namespace modQODBC
