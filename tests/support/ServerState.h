// Where the test run's PostgreSQL or MariaDB server keeps its port: the state
// folder of the ctest run this process belongs to (scripts/test-run-server).
#pragma once

#include <string>

namespace qdb::test {

// server: "postgres" or "mariadb". Found once per process; throws when this
// process was not started by a ctest run that started that server.
std::string serverStateDir(const std::string& server);

} // namespace qdb::test
