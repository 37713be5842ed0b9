// The key database as a file on disk and as the system data source "VADIDIZU".
#pragma once

#include <string>

namespace qdb {

inline constexpr const char* kKeyDriverName = "Microsoft Access Driver (*.mdb)";
inline constexpr const char* kKeyDataSourceName = "VADIDIZU";

// The NUL-separated attribute lists exactly as they go to SQLConfigDataSource
// (each entry followed by NUL, the list closed by one more NUL).
std::string AddKeyDataSourceAttributes(const std::string& keyDatabaseDir);
std::string RemoveKeyDataSourceAttributes();
std::string CreateAccessDatabaseAttributes(const std::string& path);

// Removes "VADIDIZU" from the system data sources and, where it is ours (a
// user who could not write the system file got one), from the user's.
bool RemoveKeyDataSource();
bool AddKeyDataSource(const std::string& keyDatabaseDir);
struct KeyDataSourceOutcome {
    bool ok = true;
    // The system data source could not be written: "VADIDIZU" is this user's own.
    bool onlyForThisUser = false;
    // This run wrote that user data source (it was missing or named another file).
    bool userWritten = false;
    std::string reason; // the installer's reason the system data source was not written
};

// Registers "VADIDIZU" for the directory only when it is missing or names
// another driver, description, directory or file: every system's "PK Connect
// String" reaches its key table through it, so a registration that is right
// is left as it stands (with anything else an administrator set in it).
// The add replaces the section in one locked rewrite of the data source file,
// so there is no removal for a concurrent run to fall between. A user who may
// not write the system data source file gets a user data source instead.
KeyDataSourceOutcome EnsureKeyDataSource(const std::string& keyDatabaseDir);
bool CreateAccessDatabase(const std::string& path);
bool DeleteFile(const std::string& path);

// The installer's last error texts, for the command-line companion's messages.
std::string LastInstallerError();

} // namespace qdb
