// What both front ends do with the key database as a whole: create (or
// replace) it, remove it, and find where it is. Each gives its result and the
// reason for a failure; the window and the command line decide what to show.
#pragma once

#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

// What both front ends say when asked to create a key database in a blank folder.
inline constexpr char kNoTargetFolder[] = "Escolha o diretório destino!";

struct KeyDatabaseOutcome {
    bool ok = true;
    std::string file;   // the key database file concerned
    std::string reason; // why it failed, for a message or the error log
    std::string cause;  // a creation's failure as the file system or driver gave it, alone
    bool created =
        false; // the new file stands (ok is false after it when the folder was not synced)
};

// Creates an empty key database VADIDIZU.MDB in dir (absolute, ending in "/"),
// replacing one already there, records dir as the key database location
// (KeyDatabaseDir and "Path VadidiZU", and no "VadidiZU Connect String") and
// forgets every "PK Connect String":
// they name key tables the new file does not hold. The new file is made under
// a temporary name beside the old one and renamed over it only once it
// stands, so a failure leaves the old file, and the settings, as they were.
KeyDatabaseOutcome CreateKeyDatabase(SettingsStore& settings, const std::string& dir);

// The data source, the file (whatever the case of its name), its journal,
// then every "PK Connect String". Goes on past a failed step; the outcome
// names the parts that stayed.
KeyDatabaseOutcome RemoveKeyDatabaseAt(SettingsStore& settings, const std::string& dir);

// The key tables on a server: what status and create --server say of it.
struct KeyServerOutcome {
    bool ok = true;
    std::string reason; // why not, without the connect string's passwords
    std::string engine, version, database, host;
    // Whether the server answered (a failure past that is in reason).
    bool Reached() const { return !engine.empty(); }
    // "servidor (ENGINE VERSION, DATABASE em HOST)"
    std::string Text() const;
    // What both front ends say of a create: "Banco de Primary Keys: servidor (…) registrado!"
    std::string Registered() const;
    // … and of a refused one: the sentence, then the reason on lines of its own.
    std::string Refusal() const;
};

// Connects with the connect string and says which server and database it
// reached; with mayCreate also whether it may create and drop tables there.
KeyServerOutcome DescribeKeyServer(const std::string& connectString, bool mayCreate);

// Checks the connect string as DescribeKeyServer(…, true) does, then records
// it (RecordKeyServer).
KeyServerOutcome CreateKeyServer(SettingsStore& settings, const std::string& connectString);

// Records a checked connect string as "VadidiZU Connect String" and forgets
// every "PK Connect String": they name key tables the server does not hold yet.
void RecordKeyServer(SettingsStore& settings, const std::string& connectString);

// Drops the given key tables (the registered systems', each a plain
// identifier) from the server the settings name, and any leftover of a
// killed rebuild of them, never another table; then clears every "PK Connect
// String". Goes on past a table that could not be dropped; the outcome names them.
KeyServerOutcome RemoveKeyServerTables(SettingsStore& settings,
                                       const std::vector<std::string>& keyTables);

} // namespace qdb
