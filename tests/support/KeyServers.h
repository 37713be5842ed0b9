// A database for the key tables on the test PostgreSQL or MariaDB server,
// with the roles an administrator creates for it.
#pragma once

#include <string>

namespace qdb::test {

// The writer's password: nothing the program shows or logs may hold it.
inline constexpr char kKeyServerPassword[] = "Segredo#1x";

struct KeyServer {
    std::string engine; // as status names it
    std::string database;
    // A writer (with kKeyServerPassword) and a reader that may only SELECT there.
    std::string writer, reader;
    // A writer that may connect but not create tables.
    std::string powerless;
};

KeyServer postgresKeyServer();
KeyServer mariaDbKeyServer();
inline KeyServer keyServer(bool postgres) {
    return postgres ? postgresKeyServer() : mariaDbKeyServer();
}

// The connect string with its "Port=" naming another port (a relay in front of the server).
inline std::string WithPort(std::string connectString, int port) {
    const std::size_t at = connectString.find("Port=") + 5;
    const std::size_t end = connectString.find_first_not_of("0123456789", at);
    return connectString.replace(at, end == std::string::npos ? end : end - at,
                                 std::to_string(port));
}

} // namespace qdb::test
