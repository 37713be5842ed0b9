// Helpers of the key database tests: the registered data sources as the
// sandbox's odbc.ini holds them, and running a stretch as an ordinary user.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qdb::test {

// Sections of an odbc.ini, keys in lower case (unixODBC matches them so).
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
IniSections readIni(const std::filesystem::path& file);

// As root the effective ids become nobody's for the object's lifetime, so
// that file modes bite as they do for the ordinary users the program serves;
// the sandbox is opened for reading first. Otherwise nothing changes.
class Unprivileged {
public:
    Unprivileged();
    ~Unprivileged();
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Hands a folder (and what is in it) to the user the test runs as.
    static void giveAway(const std::filesystem::path& path);
    // Lets nobody reach the sandbox and read the driver registrations.
    static void openSandbox();
    // What runs a shell command as nobody: "runuser -u nobody -- " as root, else "".
    static std::string commandPrefix();

private:
    bool switched_ = false;
};

} // namespace qdb::test
