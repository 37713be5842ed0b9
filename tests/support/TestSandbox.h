// Each test runs in a sandbox folder: its own ODBC configuration
// (ODBCSYSINI, ODBCINI), settings file and log, set before the first ODBC call.
#pragma once

#include <filesystem>
#include <string>

namespace qdb::test {

class TestSandbox {
public:
    // The sandbox of this process, created by the test main.
    static TestSandbox& instance();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path odbcDir() const { return root_ / "odbc"; } // ODBCSYSINI
    std::filesystem::path systemOdbcIni() const { return odbcDir() / "odbc.ini"; }
    std::filesystem::path settingsFile() const; // the store's file
    std::filesystem::path errorLog() const;
    // A fresh empty folder under the sandbox.
    std::filesystem::path makeDir(const std::string& name) const;

    // Driver names registered in the sandbox's odbcinst.ini.
    static constexpr const char* kKeyDriver = "Microsoft Access Driver (*.mdb)";
    static constexpr const char* kSqliteDriver = "SQLite3";
    static constexpr const char* kPgDriver = "PostgreSQL ANSI";
    static constexpr const char* kPgUnicodeDriver = "PostgreSQL Unicode";
    // The name Debian's odbc-mariadb registers its driver under.
    static constexpr const char* kMariaDbDriver = "MariaDB Unicode";
    static std::string keyDriverPath();

    // Back to the sandbox as it was made, the same folder emptied: each test
    // starts from it whatever the one before left (the test main calls it).
    void reset();

    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

private:
    std::filesystem::path root_;
};

// Small helpers used across tests.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);
// Shell exports that a program loading our sanitized driver needs
// ("" in a normal build); run() puts them in front of every command.
std::string externalProgramEnv();
// text as one word of a shell command, in single quotes.
std::string shellQuote(const std::string& text);
// Runs a shell command, gives its standard output; exit status in *status.
std::string run(const std::string& command, int* status = nullptr);
std::string sourceDir();
std::string binaryDir();

} // namespace qdb::test
