#include "keydb/InterruptedUpdate.h"

#include "core/Text.h"
#include "files/ConnectString.h"
#include "keydb/KeyDatabase.h"
#include "odbc/Session.h"

namespace qdb {

bool FinishInterruptedUpdate(const std::string& keyDatabaseFile, std::string& reason) {
    modQODBC::Session session;
    return session.Open(std::string("DRIVER={") + kKeyDriverName +
                            "};DBQ=" + files::connectStringValue(keyDatabaseFile),
                        reason);
}

} // namespace qdb
