// What the commands of quibel-keydb share: the request the parser fills, the
// way a failure or a usage error is told, and the key database's place.
#pragma once

#include "rebuild/settings/CatalogMethod.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
} // namespace CLI

namespace qdb {
class SettingsStore;
struct KeyDatabaseLookup;
} // namespace qdb

namespace qdb::cli {

inline constexpr char kProgram[] = "quibel-keydb";

// What the command line asked for, filled by the parser.
struct Request {
    std::string dir;
    bool replace = false;
    bool server = false; // create --server
    std::string system;
    bool nerix = false;
    bool ifChanged = false;
    bool all = false;                         // rebuild --all, check --all: every system offered
    std::optional<std::string> systemsAtOnce; // --all's --systems-at-once, as typed
    bool quiet = false;              // -q: nothing said unless something fails or (check) differs
    std::optional<std::string> jobs; // rebuild --jobs, as typed
    std::optional<std::string> catalogMethod; // --catalog-method, as typed
    bool yes = false;
    bool registered = false; // systems --registered: with a Connect String or not
    bool json = false;
    std::string application, section, key;
    std::optional<std::string> value;
    std::string name;
};

// A command the parser may have found, and what running it does.
struct Command {
    const CLI::App* parsed;
    std::function<int(SettingsStore&)> run;
};
using Commands = std::vector<Command>;

// The message on standard error, after the program's name.
void Tell(const std::string& message);
// The same; gives the exit status.
int Fail(const std::string& message);
int Usage(const std::string& message);
// Refuses an empty or blank name with the message, as a usage error.
CLI::Validator NotBlank(const std::string& message);

std::string KeyDatabasePath();
// The file start-up's check finds (its name may differ in case), else the usual path.
std::string FoundKeyDatabase(const std::string& path);
std::string KeyDatabaseMissing();
// Why the lookup found no key database to use: absent (with how to create
// one), unreachable or not a file, each with its reason.
std::string KeyDatabaseNotThere(const KeyDatabaseLookup& lookup);

bool IsTerminal(int fd);
// A line from the terminal, not echoed when hidden (a connect string may hold a password).
std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool hidden);

// A value from standard input: a line from the terminal (hidden for a connect
// string), else all of it without one final LF or CRLF; nullopt when there
// is nothing at all.
std::optional<std::string> ReadValue(const std::string& key);

// The system as the settings store names it, when a rebuild can take it.
std::optional<std::string> OfferedSystem(const SettingsStore& settings, const std::string& system);
std::string NotOffered(const std::string& system);

// Says which signal stopped the run and what stayed; gives 128 + the signal.
int Stopped(const std::string& what);

// How the keys of a system's rebuild or check are read: --catalog-method wins
// over the system's setting. Gives why a method is refused ("" when it is not).
std::string CatalogMethodOf(SettingsStore& settings, const Request& request,
                            const std::string& system, CatalogMethod& method);
// Adds --catalog-method to rebuild and check.
void AddCatalogMethodOption(CLI::App& command, Request& request);

// The source connections of a system's rebuild or check: --jobs wins over the
// system's setting. Gives why a count is refused ("" when it is not), before
// anything is touched.
std::string CatalogConnections(SettingsStore& settings, const Request& request,
                               const std::string& system, int& connections);

// SYSTEM or --all, one of them, and --systems-at-once only with --all: gives
// the usage error, or "" when the request is right.
std::string OneSystemOrAll(const Request& request);
// Adds --all's --systems-at-once.
void AddSystemsAtOnceOption(CLI::App& command, Request& request);

// Keys whose values may hold a password ("Connect String", "PK Connect String").
bool IsConnectStringKey(const std::string& key);

} // namespace qdb::cli
