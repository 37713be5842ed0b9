// The MariaDB server that CTest starts for the run (scripts/test-mariadb).
#pragma once

#include <string>
#include <vector>

namespace qdb::test {

class MariaServer {
public:
    static int port(); // throws when the server was not started
    // Runs SQL through the mariadb client as root (tab-separated rows, no
    // headers); throws with the client's message on failure.
    static std::string sql(const std::string& sqlText, const std::string& database = "");
    // Creates a database with a name unique to this process, given the prefix.
    static std::string createDatabase(const std::string& prefix);
    // Creates a user (no password) that sees only the given databases; gives its name.
    static std::string createUser(const std::vector<std::string>& databases);
    // ODBC connect string through Debian's odbc-mariadb.
    static std::string connectString(const std::string& database, const std::string& user = "root",
                                     const std::string& extra = "");
};

} // namespace qdb::test
