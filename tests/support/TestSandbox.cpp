/*
 * Gives a test process a private folder and points the ODBC and XDG environment variables into it.
 * The constructor makes the folder, and reset() empties it and writes the driver list and
 * environment again, so it must run before code that reads those variables. The free functions for
 * files, quoting and shell commands serve the other test helpers, which reach the folder through
 * instance().
 */
#include "tests/support/TestSandbox.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qdb::test {

namespace {
TestSandbox* current = nullptr;
}

TestSandbox& TestSandbox::instance() {
    if (!current)
        throw std::logic_error("no test sandbox: link the tests with qdb_testsupport's main");
    return *current;
}

std::string TestSandbox::keyDriverPath() { return QDB_KEY_DRIVER_PATH; }

namespace {

// Empties a folder, giving back first what tests made read-only.
void removeContents(const fs::path& folder) {
    std::error_code ignored;
    // Rights are added to a folder before the iterator steps into it, so a folder made unreadable
    // can still be walked. Errors are skipped, and what cannot be removed stays.
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

} // namespace

TestSandbox::TestSandbox() {
    // mkdtemp overwrites the six X's in place, so the string afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "qdb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test sandbox");
    root_ = pattern;
    reset();
    current = this;
}

TestSandbox::~TestSandbox() {
    current = nullptr;
    // Being set is enough to keep the folder, whatever the value.
    if (!std::getenv("QDB_KEEP_SANDBOX")) {
        removeContents(root_);
        std::error_code ignored;
        fs::remove(root_, ignored);
    }
}

void TestSandbox::reset() {
    // removeContents changes rights only below the folder it is given, so the root's own must be
    // restored first.
    fs::permissions(root_, fs::perms::owner_all);
    removeContents(root_);
    fs::create_directories(odbcDir());
    // Section names come from the same constants the connect strings put in Driver={...}, so the
    // two cannot drift apart.
    writeFile(odbcDir() / "odbcinst.ini",
              std::string("[") + kKeyDriver + "]\nDescription=Quibel key database\nDriver=" +
                  QDB_KEY_DRIVER_PATH + "\nSetup=" + QDB_KEY_DRIVER_PATH + "\n\n[" + kSqliteDriver +
                  "]\nDriver=" + QDB_SQLITE_DRIVER_PATH + "\n\n[" + kPgDriver +
                  "]\nDriver=" + QDB_PG_DRIVER_PATH + "\n\n[" + kPgUnicodeDriver +
                  "]\nDriver=" + QDB_PGW_DRIVER_PATH + "\n\n[" + kMariaDbDriver +
                  "]\nDriver=" + QDB_MARIADB_DRIVER_PATH + "\nThreading=0\n");
    writeFile(systemOdbcIni(), "");
    writeFile(odbcDir() / "user-odbc.ini", "");
    // Set again on each reset, which undoes changes a test made to these variables.
    setenv("ODBCSYSINI", odbcDir().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (odbcDir() / "user-odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
}

fs::path TestSandbox::settingsFile() const { return root_ / "config" / "sorvane" / "settings.ini"; }
fs::path TestSandbox::errorLog() const { return root_ / "state" / "sorvane" / "errors.log"; }

fs::path TestSandbox::makeDir(const std::string& name) const {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as "", just like an empty one; both port() functions count on
// that.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& file, const std::string& text) {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string externalProgramEnv() {
#ifdef QDB_SANITIZER_RUNTIME
    // Our driver is built with the sanitizers: programs that load it (isql,
    // python) need the runtime preloaded, and the C++ runtime with it, or the
    // sanitizer finds no exception calls to wrap when the driver throws
    // inside a program of C. Their own leaks are not ours.
    return "export LD_PRELOAD='" QDB_SANITIZER_RUNTIME " libstdc++.so.6'"
           " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0; ";
#else
    return "";
#endif
}

// A quote inside the text closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The exports come before the command, so one that starts with "unset LD_PRELOAD;" undoes the
// preload. Standard error is captured only if the command redirects it. A failing command does not
// throw; the caller must look at the status.
std::string run(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen((externalProgramEnv() + command).c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    int rc = pclose(pipe);
    // A shell that did not exit normally, killed by a signal for instance, gives -1.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string sourceDir() { return QDB_SOURCE_DIR; }
std::string binaryDir() { return QDB_BINARY_DIR; }

} // namespace qdb::test
