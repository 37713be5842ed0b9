/*
 * Runs SQL on the test run's PostgreSQL server through the psql program, with the port read from
 * the server's state folder. Each script passes through a file in the sandbox, so a TestSandbox
 * must exist first. Creating databases and counting sessions are both done by such scripts, sent
 * to the "postgres" database.
 */
#include "tests/support/PgServer.h"
#include "tests/support/ServerState.h"
#include "tests/support/TestSandbox.h"

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace qdb::test {

int PgServer::port() {
    std::string text = readFile(serverStateDir("postgres") + "/port");
    if (text.empty())
        throw std::runtime_error("the test PostgreSQL server is not running (ctest starts it)");
    return std::stoi(text);
}

// Without ON_ERROR_STOP psql would go on after a failed statement and still exit with 0, hiding
// the error from the status check. The -t and -A options leave bare values, so a count comes back
// as "0\n".
std::string PgServer::psql(const std::string& database, const std::string& sql) {
    std::string file = TestSandbox::instance().root().string() + "/psql-input.sql";
    writeFile(file, sql);
    int status = 0;
    // psql loads none of our code, and hangs with the sanitizer runtime preloaded.
    std::string out = run("unset LD_PRELOAD; psql -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                              std::to_string(port()) + " -U postgres -d " + shellQuote(database) +
                              " -f " + shellQuote(file) + " 2>&1",
                          &status);
    if (status != 0)
        throw std::runtime_error("psql failed: " + out);
    return out;
}

int PgServer::openConnections(const std::string& database) {
    const std::string count =
        "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database + "'";
    std::string open = psql("postgres", count);
    // Up to 100 waits of 50 ms make the 5 s. If sessions remain after that, the last count is
    // returned and nothing is thrown, so the caller must check it.
    for (int i = 0; i < 100 && open != "0\n"; ++i) {
        usleep(50000);
        open = psql("postgres", count);
    }
    return std::stoi(open);
}

std::string PgServer::createDatabase(const std::string& prefix) {
    static std::atomic<int> counter{0};
    std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    psql("postgres", "CREATE DATABASE \"" + name + "\"");
    return name;
}

std::string PgServer::connectString(const std::string& database, const std::string& extra,
                                    bool unicode) {
    std::string cs = std::string("Driver={") +
                     (unicode ? TestSandbox::kPgUnicodeDriver : TestSandbox::kPgDriver) +
                     "};Server=127.0.0.1;Port=" + std::to_string(port()) + ";Database=" + database +
                     ";Uid=postgres;Pwd=;";
    return cs + extra;
}

std::string PgServer::connectStringAs(const std::string& role, const std::string& database) {
    std::string cs = connectString(database);
    const std::string postgres = "Uid=postgres;";
    // Relies on connectString writing exactly "Uid=postgres;": were that text changed there, find
    // would give npos and replace would throw std::out_of_range.
    cs.replace(cs.find(postgres), postgres.size(), "Uid=" + role + ";");
    return cs;
}

} // namespace qdb::test
