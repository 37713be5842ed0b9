/*
 * Finds a server's state folder by running scripts/test-run-server and remembers the answer for
 * the process. Failures throw before anything is stored, so a later call asks again.
 */
#include "tests/support/ServerState.h"
#include "tests/support/TestSandbox.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace qdb::test {

std::string serverStateDir(const std::string& server) {
    static std::mutex mutex;
    static std::map<std::string, std::string> found;
    // Held while the script runs too, so threads asking at the same time wait for one answer.
    std::lock_guard lock(mutex);
    if (auto it = found.find(server); it != found.end())
        return it->second;
    const char* base = std::getenv("QDB_TEST_SERVERS_DIR");
    if (!base)
        throw std::runtime_error("QDB_TEST_SERVERS_DIR is not set: run the test through ctest");
    int status = 0;
    // The script loads none of our code: no sanitizer runtime for it.
    std::string dir = run("unset LD_PRELOAD; " +
                              shellQuote(std::string(QDB_SOURCE_DIR) + "/scripts/test-run-server") +
                              " " + server + " state " + shellQuote(base) + " 2>&1",
                          &status);
    if (status != 0)
        throw std::runtime_error("the test " + server +
                                 " server is not running (ctest starts it): " + dir);
    // Callers append "/port" to the result, so a trailing newline would break the path.
    if (!dir.empty() && dir.back() == '\n')
        dir.pop_back();
    return found[server] = dir;
}

} // namespace qdb::test
