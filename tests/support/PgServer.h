// The PostgreSQL server that CTest starts for the run (scripts/test-postgres).
#pragma once

#include <string>

namespace qdb::test {

class PgServer {
public:
    static int port(); // throws when the server was not started
    // Runs SQL through psql as the superuser; throws with psql's message on failure.
    static std::string psql(const std::string& database, const std::string& sql);
    // Creates a database with a name unique to this process; gives the name.
    static std::string createDatabase(const std::string& prefix);
    // Sessions open on the database, once those that have just said goodbye
    // are gone (the server notices a disconnect a moment later; up to 5 s).
    static int openConnections(const std::string& database);
    // ODBC connect string through Debian's psqlodbc (ANSI unless unicode).
    static std::string connectString(const std::string& database, const std::string& extra = "",
                                     bool unicode = false);
    // The same, logging in as role instead of postgres.
    static std::string connectStringAs(const std::string& role, const std::string& database);
};

} // namespace qdb::test
