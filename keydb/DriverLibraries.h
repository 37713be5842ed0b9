// The ODBC driver libraries that connect strings name, loaded into this
// process ahead of its connections, so that the processes it forks afterwards
// (rebuild --all --systems-at-once) find them in place: a driver with its
// client libraries loaded and relocated anew in each child took two thirds of
// a small system's rebuild.
#pragma once

#include <string>
#include <vector>

namespace qdb {

// The key database's driver and each connect string's (DRIVER=, or the
// driver its DSN= names); one that cannot be found or loaded is left to the
// connection, which says why.
void PreloadDriverLibraries(const std::vector<std::string>& connectStrings);

} // namespace qdb
