// Start-up's checks, the shared globals and the key database file name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qdb {

class SettingsStore;

inline constexpr const char* kKeyDatabaseFileName = "VADIDIZU.MDB";

// Directory of the key database: empty, or ending in "/".
extern std::string KeyDatabaseDir;
// The system chosen in the rebuild dialog, trimmed.
extern std::string CurrentSystem;

// The key database directory the settings record ("Path VadidiZU"), trimmed,
// ending in "/"; "" when none is recorded. Only reads.
std::string ConfiguredKeyDatabaseDir(const SettingsStore& settings);

// The settings that put the key tables on a database server instead of the file.
inline constexpr const char* kKeyServerSetting = "VadidiZU Connect String";
inline constexpr const char* kKeyReaderSetting = "VadidiZU Reader Connect String";
// The writer's connect string of the key database server ("VadidiZU Connect
// String"); "" when the key tables are in the file. Only reads.
std::string ConfiguredKeyServer(const SettingsStore& settings);

// What looking for the key database at a path found. Absent is said only
// where the folder could be read and holds no such file: a folder that cannot
// be reached (a share not mounted, a folder the user may not read) is not.
struct KeyDatabaseLookup {
    enum State { Present, Absent, Unreachable, NotAFile };
    State state = Absent;
    std::filesystem::path file; // the file found, else the path looked at
    std::string reason;         // unreachable or not a file: why, with the system's own text
    bool onServer = false;      // the key tables are on a server: no file is looked for
    bool present() const { return state == Present; }
};

// What both programs check before anything else: fills KeyDatabaseDir from the
// settings and clears every "PK Connect String" (they would name key tables
// that are not there) when no key database is configured or it is truly
// absent; never when its folder could not be looked at, nor when the key
// tables are on a server (Present, onServer: whether it answers is the
// connection's to say).
KeyDatabaseLookup CheckKeyDatabaseAtStartup(SettingsStore& settings);

// A regular, non-hidden file at the path whose name is "VADIDIZU.MDB" in any
// case. On this case-sensitive platform the directory is searched for such a
// name; the lookup's file is the one really found.
KeyDatabaseLookup LookUpKeyDatabase(const std::string& path);
bool KeyDatabaseExists(const std::string& path);
std::optional<std::filesystem::path> FindKeyDatabase(const std::string& path);
// What stands at path that is no file to open as a key database (a FIFO, a
// folder, a symbolic link that leads to none), said as "é um FIFO"; nullopt
// for nothing there or a regular file. Whatever it is, it is someone's.
std::optional<std::string> OtherEntryAt(const std::string& path);
// One sentence for a message or the error log: where it is, or why not.
std::string KeyDatabaseLookupText(const KeyDatabaseLookup& lookup);

void ClearKeyConnectStrings(SettingsStore& settings);

// "the decimal number at the start of the text" rule for stored positions.
double ReadNumber(const std::string& text);
// A number of twips written back as its decimal text.
std::string NumberText(long long value);

} // namespace qdb
