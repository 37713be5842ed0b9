// A journal left beside a key database by a process that died within an update.
#pragma once

#include <string>

namespace qdb {

// Opens the file once through the driver with write access, which plays such
// a journal back; false, with the driver's reason, when that could not be done
// (a file that is no key database, a user who may not write it). Whatever
// replaces or deletes a key database calls it first, so that a file left
// behind by a failed step never holds an update half made.
bool FinishInterruptedUpdate(const std::string& keyDatabaseFile, std::string& reason);

} // namespace qdb
