// quibel-keydb status: where the key database is and what each system has.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/UsageText.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/KeyTableReader.h"
#include "keydb/NetworkFolder.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/systems/SharedKeyTable.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace qdb::cli {

namespace {

// What status reports: never a connect string's value (it may hold a password).
struct SystemStatus {
    // Trimmed of surrounding spaces by systemsStatus, and used in that form for the settings
    // lookups and the output.
    std::string name;
    // True for a value with text in it; a missing entry and an empty one both count as false.
    bool connectString = false;
    bool pkConnectString = false;
    // The other systems with a Connect String whose key table is this one's.
    std::vector<std::string> sharesKeyTableWith;
};

// The fixed words --json gives for a state; scripts compare them, so they are not to be translated
// or reworded. NotAFile leaves the switch to share the last return, and with no default a compiler
// can warn when a new state is not handled.
const char* StateName(KeyDatabaseLookup::State state) {
    switch (state) {
    case KeyDatabaseLookup::Present:
        return "present";
    case KeyDatabaseLookup::Absent:
        return "absent";
    case KeyDatabaseLookup::Unreachable:
        return "unreachable";
    case KeyDatabaseLookup::NotAFile:
        break;
    }
    return "not_a_key_database";
}

// The same states in words for the terminal, with the path or the reason where the state has one.
// Meant for a file: printKeyDatabase returns before calling it when a server is used. The text is
// not escaped here, so the caller has to do it.
std::string StateText(const KeyDatabaseLookup& lookup) {
    switch (lookup.state) {
    case KeyDatabaseLookup::Present:
        return "presente (" + lookup.file.string() + ")";
    case KeyDatabaseLookup::Absent:
        return "ausente";
    case KeyDatabaseLookup::Unreachable:
        return "inacessível (" + lookup.reason + ")";
    case KeyDatabaseLookup::NotAFile:
        break;
    }
    return "não é um Banco de Primary Keys: " + lookup.file.string() + " (" + lookup.reason + ")";
}

// Where the key database is and whether it is there: a file, or a server that answers.
struct KeyDatabaseWhere {
    // Holds the state for both kinds of key database, so the exit status is derived from here
    // alone; its onServer tells which kind it is.
    KeyDatabaseLookup lookup;
    KeyServerOutcome server; // with a key server only
};

// Looks for the file first, lets a configured server replace that result, and finally tries to
// open a file that was found. It also sets the global KeyDatabaseDir, which the print functions
// read, so it has to run before them.
KeyDatabaseWhere keyDatabaseWhere(const SettingsStore& settings) {
    // Only reads: the window's start-up would clear the PK Connect Strings of a
    // missing file, which printText says instead of doing.
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    const std::string keyServer = ConfiguredKeyServer(settings);
    KeyDatabaseWhere where;
    where.lookup =
        KeyDatabaseDir.empty() ? KeyDatabaseLookup{} : LookUpKeyDatabase(KeyDatabasePath());
    // The whole lookup is replaced, so nothing found out about a file remains: the path becomes
    // empty and the reason is the server's, or empty when it answered.
    if (!keyServer.empty()) {
        // The key tables are on the server: whether it answers is what counts.
        where.server = DescribeKeyServer(keyServer, false);
        where.lookup = {where.server.ok ? KeyDatabaseLookup::Present
                                        : KeyDatabaseLookup::Unreachable,
                        {},
                        where.server.ok ? "" : TidyReportText(where.server.reason),
                        true};
    }
    // A file is there; whether it is a key database only the driver can tell.
    KeyDatabaseLookup& lookup = where.lookup;
    // The driver is asked only about a file that is present. A text file under the database's
    // name, for example, goes from Present to NotAFile with the driver's reason, keeping its path
    // for the output; an absent or unreachable file keeps its state.
    if (std::string why;
        !lookup.onServer && lookup.present() && !OpensAsKeyDatabase(lookup.file.string(), why))
        lookup = {KeyDatabaseLookup::NotAFile, lookup.file, TidyReportText(why)};
    return where;
}

// Gives one entry per listed system, in the order of the list, and reduces each connect string to
// a yes or no so that its text never reaches the printing code.
std::vector<SystemStatus> systemsStatus(const SettingsStore& settings) {
    std::vector<SystemStatus> systems;
    // Built once, ahead of the loop, and then asked for each system.
    const SystemsByKeyTable byKeyTable(settings);
    // No list at all is treated as an empty one, so the report then shows no systems instead of
    // failing. value_or returns the vector by value, and the loop keeps it alive while it runs.
    for (const auto& entry : settings.ListSystems().value_or(std::vector<std::string>{})) {
        SystemStatus system;
        system.name = TrimSpaces(entry);
        // Empty is also the default here, so a missing entry needs no second read as it does in
        // settingsGet.
        system.connectString =
            !settings.GetSetting(system.name, "Connect", "Connect String", "").empty();
        system.pkConnectString =
            !settings.GetSetting(system.name, "Connect", "PK Connect String", "").empty();
        // A system without a Connect String keeps an empty list. SameName drops the system itself
        // from the answer, so that it is not reported as sharing a table with itself.
        if (system.connectString)
            for (const std::string& other : byKeyTable.Sharing(system.name))
                if (!SameName(other, system.name))
                    system.sharesKeyTableWith.push_back(other);
        systems.push_back(system);
    }
    return systems;
}

// A default-constructed JSON value is null, so an empty text is shown as null rather than "". Both
// branches build a JSON value because the conditional needs one common type.
nlohmann::ordered_json nullOr(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// Writes each top-level key in every case, with null where it does not apply, so that a reader
// need not test whether a key is there. ordered_json keeps insertion order: moving an assignment
// moves the key in the output.
void printJson(const KeyDatabaseWhere& where, const std::vector<SystemStatus>& systems) {
    const KeyDatabaseLookup& lookup = where.lookup;
    nlohmann::ordered_json out;
    out["key_database_dir"] = nullOr(KeyDatabaseDir);
    out["key_database_kind"] = lookup.onServer ? "server" : "file";
    // The path is given when something was found there, even if it is no key database; for an
    // absent or unreachable file, or with a server, it is null.
    out["key_database_file"] = !lookup.onServer && (lookup.state == KeyDatabaseLookup::Present ||
                                                    lookup.state == KeyDatabaseLookup::NotAFile)
                                   ? nlohmann::ordered_json(lookup.file.string())
                                   : nlohmann::ordered_json();
    out["key_database_present"] = lookup.present();
    out["key_database_state"] = StateName(lookup.state);
    out["key_database_problem"] = nullOr(lookup.reason);
    // With a server, or without a directory, there is no folder to examine: the empty text becomes
    // null and NetworkFileSystemOf is not called.
    out["key_database_network_file_system"] = nullOr(
        lookup.onServer || KeyDatabaseDir.empty() ? "" : NetworkFileSystemOf(KeyDatabaseDir));
    // Set to null first so that the key exists, in this place, even when no server is used or it
    // did not answer.
    out["key_database_server"] = nlohmann::ordered_json();
    if (lookup.onServer && where.server.ok)
        out["key_database_server"] = {{"engine", where.server.engine},
                                      {"version", where.server.version},
                                      {"database", where.server.database},
                                      {"host", where.server.host}};
    // Made an array explicitly: with no systems the output is [], where an untouched value would
    // print as null.
    out["systems"] = nlohmann::ordered_json::array();
    for (const SystemStatus& system : systems)
        out["systems"].push_back({{"name", system.name},
                                  {"has_connect_string", system.connectString},
                                  {"has_pk_connect_string", system.pkConnectString},
                                  {"shares_key_table_with", system.sharesKeyTableWith}});
    // Names as they are written; bytes that are not UTF-8 are replaced, not refused.
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// Names and paths as a terminal may be given them; --json has them exactly.
void printKeyDatabase(const KeyDatabaseWhere& where) {
    const KeyDatabaseLookup& lookup = where.lookup;
    // With a server the directory, file and network folder lines say nothing useful, so one line
    // replaces them all.
    if (lookup.onServer) {
        std::cout << "Banco de Primary Keys: "
                  << EscapeControls(where.server.ok
                                        ? where.server.Text()
                                        : "servidor inacessível (" + lookup.reason + ")")
                  << '\n';
        return;
    }
    std::cout << "Diretório do Banco de Primary Keys: "
              << (KeyDatabaseDir.empty() ? "(não configurado)" : EscapeControls(KeyDatabaseDir))
              << '\n';
    std::cout << "Banco " << kKeyDatabaseFileName << ": " << EscapeControls(StateText(lookup))
              << '\n';
    // The notice is asked for only when a directory is configured, and an empty notice prints no
    // line.
    if (const std::string notice =
            KeyDatabaseDir.empty() ? "" : NetworkFolderNotice(KeyDatabaseDir);
        !notice.empty())
        std::cout << "Aviso: " << EscapeControls(notice, true) << '\n';
}

// Each pair once, from the first of them.
void printSharedKeyTables(const std::vector<SystemStatus>& systems) {
    // Names already mentioned on an earlier system's line. With A, B and C on one table, A's line
    // lists B and C, both are put here, and their own turns are skipped. A need not be added, as
    // the loop has already passed it.
    std::vector<std::string> told;
    for (const SystemStatus& system : systems) {
        if (system.sharesKeyTableWith.empty() ||
            std::find(told.begin(), told.end(), system.name) != told.end())
            continue;
        told.insert(told.end(), system.sharesKeyTableWith.begin(), system.sharesKeyTableWith.end());
        std::cout << "A tabela " << EscapeControls(RebuildRun::KeyTableName(system.name))
                  << " é de mais de um sistema: " << EscapeControls(system.name);
        for (const std::string& other : system.sharesKeyTableWith)
            std::cout << ", " << EscapeControls(other);
        std::cout << " (rebuild e check os recusam; renomeie um deles)\n";
    }
}

void printText(const KeyDatabaseWhere& where, const std::vector<SystemStatus>& systems) {
    printKeyDatabase(where);
    // Returning here loses no warning: without systems there is neither a shared table nor a PK
    // Connect String to speak of.
    if (systems.empty()) {
        std::cout << "Sistemas: nenhum registrado\n";
        return;
    }
    std::cout << "Sistemas:\n";
    // Gathered over all the systems for the closing warning, which is about losing these strings
    // and has no point when none is set.
    bool anyPkConnect = false;
    for (const SystemStatus& system : systems) {
        std::cout << "  " << EscapeControls(system.name)
                  << "\tConnect String: " << (system.connectString ? "sim" : "não")
                  << "\tPK Connect String: " << (system.pkConnectString ? "sim" : "não") << '\n';
        anyPkConnect = anyPkConnect || system.pkConnectString;
    }
    printSharedKeyTables(systems);
    // Absent alone counts: a file that is unreachable or is not a key database is not a missing
    // one, and the warning speaks of a missing one.
    if (where.lookup.state == KeyDatabaseLookup::Absent && anyPkConnect)
        std::cout << "Sem o Banco " << kKeyDatabaseFileName
                  << ", a próxima abertura do programa apaga os PK Connect Strings.\n";
}

// Prints the full report whatever the state, then turns the state into the exit status.
// keyDatabaseWhere comes first because printing depends on the directory it sets.
int status(const SettingsStore& settings, bool json) {
    const KeyDatabaseWhere where = keyDatabaseWhere(settings);
    const std::vector<SystemStatus> systems = systemsStatus(settings);
    if (json)
        printJson(where, systems);
    else
        printText(where, systems);
    // Absent has a status of its own, so a script can tell a database not yet there from a
    // failure. Unreachable and NotAFile share kExitFailed; the printed state tells them apart.
    return where.lookup.present()                            ? kExitOk
           : where.lookup.state == KeyDatabaseLookup::Absent ? kExitNoKeyDatabase
                                                             : kExitFailed;
}

} // namespace

// Registers a single command with its handler. request is bound by reference and so must live
// until the handler has run.
void AddStatusCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "status",
        Help(
            "Key database directory, whether the file is there, and for each registered system "
            "whether it has a Connect String and a PK Connect String (never their values).",
            "O diretório do Banco de Primary Keys, se o arquivo está lá e, para cada sistema registrado, se ele tem Connect String e PK Connect String (nunca os valores delas)."));
    // The key names, state words and exit numbers in this help repeat what printJson, StateName
    // and status produce, in two languages; a change there has to be made in both texts as well.
    command->add_flag(
        "--json", request.json,
        Help(
            "The same as one JSON object with stable keys (key_database_dir, key_database_kind: file "
            "or server, key_database_file, "
            "key_database_present, key_database_state: present, absent, unreachable or "
            "not_a_key_database, key_database_problem, key_database_network_file_system: nfs, smb, cifs, fuse, 9p or null, key_database_server: "
            "engine, version, database and host of the server or null, systems: name, has_connect_string, "
            "has_pk_connect_string, shares_key_table_with: the other systems whose key table has "
            "its name, which neither rebuild nor check will take); exit status 0 present, 3 absent, 1 unreachable or not a key "
            "database",
            "O mesmo, como um objeto JSON de chaves estáveis (key_database_dir, key_database_kind: file ou server, key_database_file, key_database_present, key_database_state: present, absent, unreachable ou not_a_key_database, key_database_problem, key_database_network_file_system: nfs, smb, cifs, fuse, 9p ou null, key_database_server: engine, version, database e host do servidor, ou null, systems: name, has_connect_string, has_pk_connect_string, shares_key_table_with: os outros sistemas cuja tabela de Primary Keys tem o mesmo nome, que nem rebuild nem check aceitam); status de saída 0 presente, 3 ausente, 1 inacessível ou não é um Banco de Primary Keys"));
    // request.json is read when the handler runs, after the parse has set it. The handler is
    // handed a writable store like the others, but status takes it as const, so reporting cannot
    // change an entry through it.
    commands.push_back(
        {command, [&request](SettingsStore& settings) { return status(settings, request.json); }});
}

} // namespace qdb::cli
