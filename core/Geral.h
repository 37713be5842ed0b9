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

// Start-up steps 1 to 4: fills KeyDatabaseDir, clears every "PK Connect String"
// when the key database is absent, and answers whether it is present.
bool CheckKeyDatabaseAtStartup(SettingsStore& settings);

// True when a regular, non-hidden file exists at the path and its name is
// "VADIDIZU.MDB" in any case. On this case-sensitive platform the directory is
// searched for such a name; FindKeyDatabase gives the file really found.
bool KeyDatabaseExists(const std::string& path);
std::optional<std::filesystem::path> FindKeyDatabase(const std::string& path);

void ClearKeyConnectStrings(SettingsStore& settings);

// "the decimal number at the start of the text" rule for stored positions.
double ReadNumber(const std::string& text);
// A number of twips written back as its decimal text.
std::string NumberText(long long value);

} // namespace qdb
