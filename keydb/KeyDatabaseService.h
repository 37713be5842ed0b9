// What both front ends do with the key database as a whole: create (or
// replace) it, remove it, and find where it is. Each gives its result and the
// reason for a failure; the window and the command line decide what to show.
#pragma once

#include <string>

namespace qdb {

class SettingsStore;

// What both front ends say when asked to create a key database in a blank folder.
inline constexpr char kNoTargetFolder[] = "Escolha o diretório destino!";

struct KeyDatabaseOutcome {
    bool ok = true;
    std::string file;   // the key database file concerned
    std::string reason; // why it failed, for a message or the error log
};

// Creates an empty key database VADIDIZU.MDB in dir (absolute, ending in "/"),
// replacing one already there, records dir as the key database location
// (KeyDatabaseDir and "Path VadidiZU") and forgets every "PK Connect String":
// they name key tables the new file does not hold. The new file is made under
// a temporary name beside the old one and renamed over it only once it
// stands, so a failure leaves the old file, and the settings, as they were.
KeyDatabaseOutcome CreateKeyDatabase(SettingsStore& settings, const std::string& dir);

// The data source, the file (whatever the case of its name), its journal,
// then every "PK Connect String". Goes on past a failed step; the outcome
// names the parts that stayed.
KeyDatabaseOutcome RemoveKeyDatabaseAt(SettingsStore& settings, const std::string& dir);

} // namespace qdb
