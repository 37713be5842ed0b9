/*
 * Runs SQL on the test run's MariaDB server by starting the mariadb client, with the port read
 * from the server's state folder. The SQL goes into a file in the sandbox that the client reads as
 * standard input, so a TestSandbox must exist first. Databases and users are created along that
 * same path, and their generated names go back to the caller for use in an ODBC connect string.
 */
#include "tests/support/MariaServer.h"
#include "tests/support/ServerState.h"
#include "tests/support/TestSandbox.h"

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace qdb::test {

namespace {
// The process id keeps apart processes sharing a server, the counter keeps apart calls within one:
// in process 412, "db" then "u" give db_412_0 and u_412_1.
std::string uniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}
} // namespace

int MariaServer::port() {
    std::string text = readFile(serverStateDir("mariadb") + "/port");
    // readFile gives "" for a file it cannot open, so a missing port file ends here and not in
    // stoi.
    if (text.empty())
        throw std::runtime_error("the test MariaDB server is not running (ctest starts it)");
    return std::stoi(text);
}

std::string MariaServer::sql(const std::string& sqlText, const std::string& database) {
    std::string file = TestSandbox::instance().root().string() + "/mariadb-input.sql";
    writeFile(file, sqlText);
    int status = 0;
    // The client loads none of our code: no sanitizer runtime for it.
    std::string out = run("unset LD_PRELOAD; mariadb --no-defaults --default-character-set=utf8mb4 "
                          "-h 127.0.0.1 -P " +
                              std::to_string(port()) + " -u root -N -B " +
                              (database.empty() ? "" : "-D " + shellQuote(database) + " ") + "< " +
                              shellQuote(file) + " 2>&1",
                          &status);
    if (status != 0)
        throw std::runtime_error("mariadb failed: " + out);
    return out;
}

std::string MariaServer::createDatabase(const std::string& prefix) {
    std::string name = uniqueName(prefix);
    sql("CREATE DATABASE `" + name + "`");
    return name;
}

std::string MariaServer::createUser(const std::vector<std::string>& databases) {
    std::string name = uniqueName("u");
    std::string text = "CREATE USER '" + name + "'@'127.0.0.1';\n";
    for (const auto& database : databases)
        text += "GRANT ALL ON `" + database + "`.* TO '" + name + "'@'127.0.0.1';\n";
    sql(text);
    return name;
}

std::string MariaServer::connectString(const std::string& database, const std::string& user,
                                       const std::string& extra) {
    return std::string("Driver={") + TestSandbox::kMariaDbDriver +
           "};Server=127.0.0.1;Port=" + std::to_string(port()) + ";Database=" + database +
           ";Uid=" + user + ";Pwd=;" + extra;
}

} // namespace qdb::test
