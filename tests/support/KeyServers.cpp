/*
 * Creates a fresh database on a test server and three accounts for it, then returns the connect
 * strings that log in as them. The database comes first because its name is part of each account
 * name, which keeps accounts of different databases apart on one server. Privileges are granted
 * before the strings are built, and only the writer's account has a password.
 */
#include "tests/support/KeyServers.h"

#include "tests/support/MariaServer.h"
#include "tests/support/PgServer.h"

namespace qdb::test {

namespace {

// The string must contain "Pwd=;": without it find returns npos and replace throws
// std::out_of_range.
std::string withPassword(std::string connectString) {
    const std::string empty = "Pwd=;";
    connectString.replace(connectString.find(empty), empty.size(),
                          std::string("Pwd=") + kKeyServerPassword + ";");
    return connectString;
}

} // namespace

KeyServer postgresKeyServer() {
    KeyServer server{"PostgreSQL", PgServer::createDatabase("chaves"), "", "", ""};
    const std::string& db = server.database;
    PgServer::psql("postgres", "CREATE ROLE w_" + db + " LOGIN PASSWORD '" + kKeyServerPassword +
                                   "'; CREATE ROLE r_" + db + " LOGIN; CREATE ROLE p_" + db +
                                   " LOGIN; ALTER DATABASE " + db + " OWNER TO w_" + db + ";");
    // Every rebuild makes a new table: only default privileges reach it.
    PgServer::psql(db, "GRANT USAGE ON SCHEMA public TO r_" + db +
                           "; ALTER DEFAULT PRIVILEGES FOR ROLE w_" + db +
                           " IN SCHEMA public GRANT SELECT ON TABLES TO r_" + db + ";");
    server.writer = withPassword(PgServer::connectStringAs("w_" + db, db));
    // pyodbc reads CHAR columns through psqlodbc's Unicode driver only (the
    // ANSI one answers its SQLGetData with 07006).
    server.reader = PgServer::connectString(db, "", true);
    // 13 is the length of "Uid=postgres;", so the whole entry is swapped for the reader's.
    server.reader.replace(server.reader.find("Uid=postgres;"), 13, "Uid=r_" + db + ";");
    server.powerless = PgServer::connectStringAs("p_" + db, db);
    return server;
}

KeyServer mariaDbKeyServer() {
    KeyServer server{"MariaDB", MariaServer::createDatabase("chaves"), "", "", ""};
    const std::string& db = server.database;
    // Closes the quote opened before the user name: for a database x, the pieces join into 'w_x'
    // followed by the host.
    const std::string at = "'@'127.0.0.1'";
    // Grants on the whole database also cover tables created later, so the reader needs no default
    // privileges here.
    MariaServer::sql("CREATE USER 'w_" + db + at + " IDENTIFIED BY '" + kKeyServerPassword +
                     "'; GRANT ALL ON `" + db + "`.* TO 'w_" + db + at + "; CREATE USER 'r_" + db +
                     at + "; GRANT SELECT ON `" + db + "`.* TO 'r_" + db + at +
                     "; CREATE USER 'p_" + db + at + "; GRANT SELECT, INSERT ON `" + db +
                     "`.* TO 'p_" + db + at + ";");
    server.writer = withPassword(MariaServer::connectString(db, "w_" + db));
    server.reader = MariaServer::connectString(db, "r_" + db);
    server.powerless = MariaServer::connectString(db, "p_" + db);
    return server;
}

} // namespace qdb::test
