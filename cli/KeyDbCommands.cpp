#include "cli/KeyDbCommands.h"

#include "cli/CheckReport.h"
#include "cli/QuietProgress.h"
#include "cli/StderrErrorReporter.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "core/Version.h"
#include "keydb/KeyDatabaseService.h"
#include "rebuild/CatalogConnections.h"
#include "rebuild/KeyTableCheck.h"
#include "rebuild/RebuildRun.h"
#include "rebuild/SystemsOffered.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qdb::cli {

namespace {

constexpr char kProgram[] = "quibel-keydb";

// What the command line asked for, filled by the parser.
struct Request {
    std::string dir;
    bool replace = false;
    std::string system;
    bool nerix = false;
    bool ifChanged = false;
    std::optional<std::string> jobs; // rebuild --jobs, as typed
    bool yes = false;
    bool json = false;
    std::string application, section, key;
    std::optional<std::string> value;
    std::string name;
};

int fail(const std::string& message) {
    std::cerr << kProgram << ": " << TidyReportText(message) << '\n';
    return kExitFailed;
}

int usage(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nRun with --help for more information.\n";
    return kExitUsage;
}

std::string keyDatabasePath() { return KeyDatabaseDir + kKeyDatabaseFileName; }

// The file start-up's check finds (its name may differ in case), else the usual path.
std::string foundKeyDatabase(const std::string& path) {
    auto found = FindKeyDatabase(path);
    return found ? found->string() : path;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

// A line from the terminal, not echoed when hidden (a connect string may hold a password).
std::optional<std::string> readTerminalLine(const std::string& prompt, bool hidden) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool silence = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (silence) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (silence) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!got)
        return std::nullopt;
    return line;
}

// ---- the commands --------------------------------------------------------

// What status reports: never a connect string's value (it may hold a password).
struct SystemStatus {
    std::string name;
    bool connectString = false;
    bool pkConnectString = false;
};

int status(const SettingsStore& settings, bool json) {
    // Only reads: the window's start-up would clear the PK Connect Strings of a
    // missing file, which is said below instead of done.
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    const bool present = !KeyDatabaseDir.empty() && KeyDatabaseExists(keyDatabasePath());
    const auto registered = settings.ListSystems();
    std::vector<SystemStatus> systems;
    for (const auto& entry : registered.value_or(std::vector<std::string>{})) {
        SystemStatus system{TrimSpaces(entry)};
        system.connectString =
            !settings.GetSetting(system.name, "Connect", "Connect String", "").empty();
        system.pkConnectString =
            !settings.GetSetting(system.name, "Connect", "PK Connect String", "").empty();
        systems.push_back(system);
    }
    const int exitStatus = present ? kExitOk : kExitNoKeyDatabase;

    if (json) {
        nlohmann::ordered_json out;
        out["key_database_dir"] = KeyDatabaseDir.empty() ? nlohmann::ordered_json()
                                                         : nlohmann::ordered_json(KeyDatabaseDir);
        out["key_database_file"] = present
                                       ? nlohmann::ordered_json(foundKeyDatabase(keyDatabasePath()))
                                       : nlohmann::ordered_json();
        out["key_database_present"] = present;
        out["systems"] = nlohmann::ordered_json::array();
        for (const SystemStatus& system : systems)
            out["systems"].push_back({{"name", system.name},
                                      {"has_connect_string", system.connectString},
                                      {"has_pk_connect_string", system.pkConnectString}});
        // Names as they are written; bytes that are not UTF-8 are replaced, not refused.
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return exitStatus;
    }

    std::cout << "Diretório do Banco de Primary Keys: "
              << (KeyDatabaseDir.empty() ? "(não configurado)" : KeyDatabaseDir) << '\n';
    std::cout << "Banco " << kKeyDatabaseFileName << ": "
              << (present ? "presente (" + foundKeyDatabase(keyDatabasePath()) + ")" : "ausente")
              << '\n';
    if (systems.empty()) {
        std::cout << "Sistemas: nenhum registrado\n";
        return exitStatus;
    }
    std::cout << "Sistemas:\n";
    bool anyPkConnect = false;
    for (const SystemStatus& system : systems) {
        std::cout << "  " << system.name
                  << "\tConnect String: " << (system.connectString ? "sim" : "não")
                  << "\tPK Connect String: " << (system.pkConnectString ? "sim" : "não") << '\n';
        anyPkConnect = anyPkConnect || system.pkConnectString;
    }
    if (!present && anyPkConnect)
        std::cout << "Sem o Banco " << kKeyDatabaseFileName
                  << ", a próxima abertura do programa apaga os PK Connect Strings.\n";
    return exitStatus;
}

int listSystems(const SettingsStore& settings) {
    for (const auto& name : SystemsOffered(settings))
        std::cout << name << '\n';
    return kExitOk;
}

// What "&OK" of the create dialog does, with --replace answering its question.
int create(SettingsStore& settings, const Request& request) {
    if (TrimSpaces(request.dir).empty())
        return usage("Escolha o diretório destino!");
    CheckKeyDatabaseAtStartup(settings);

    // A relative directory is taken from where the command runs: the stored
    // location must hold for every later run, wherever it starts.
    std::string dir = fs::absolute(fs::path(TrimSpaces(request.dir))).lexically_normal().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const std::string file = dir + kKeyDatabaseFileName;
    const fs::path folder = fs::path(dir).parent_path();
    if (std::error_code error; fs::exists(folder, error) && !fs::is_directory(folder, error))
        return fail(folder.string() + " não é uma pasta");

    if (KeyDatabaseExists(file) && !request.replace)
        return fail(foundKeyDatabase(file) + "\nJá existe! Use --replace para substituí-lo.");
    // The old file stays until the new one stands; the service also forgets every
    // "PK Connect String": they name key tables the new, empty file does not hold.
    if (const KeyDatabaseOutcome created = CreateKeyDatabase(settings, dir); !created.ok)
        return fail(created.reason);
    std::cout << file << " criado!\n";
    return kExitOk;
}

std::string keyDatabaseMissing() {
    return std::string("o Banco ") + kKeyDatabaseFileName + " não existe" +
           (KeyDatabaseDir.empty() ? "" : " em " + KeyDatabaseDir) +
           "\nCrie-o antes com: " + kProgram + " create DIR";
}

// The system as the settings store names it, when a rebuild can take it.
std::optional<std::string> offeredSystem(const SettingsStore& settings, const std::string& system) {
    const std::string wanted = TrimSpaces(system);
    const auto offered = SystemsOffered(settings);
    const auto chosen = std::find_if(offered.begin(), offered.end(), [&](const std::string& name) {
        return SameName(name, wanted);
    });
    if (chosen == offered.end())
        return std::nullopt;
    return *chosen;
}

std::string notOffered(const std::string& system) {
    return "o sistema " + TrimSpaces(system) + " não está registrado ou não tem Connect String\n" +
           "Sistemas que podem ser atualizados: " + kProgram + " systems";
}

int stopped(const std::string& what) {
    const int signal = StopSignals::Received();
    std::cerr << kProgram << ": interrompido (" << (signal == SIGINT ? "SIGINT" : "SIGTERM")
              << "); " << what << '\n';
    return 128 + signal;
}

// The source connections of a rebuild or a check: --jobs wins over the system's
// setting. Gives why a count is refused ("" when it is not), before anything is touched.
std::string catalogConnections(SettingsStore& settings, const Request& request, int& connections) {
    if (request.jobs) {
        const auto parsed = ParseCatalogConnections(*request.jobs);
        if (!parsed)
            return BadCatalogConnections(*request.jobs, "--jobs");
        connections = *parsed;
        return {};
    }
    const CatalogConnectionsSetting setting =
        ReadCatalogConnections(settings, TrimSpaces(request.system));
    connections = setting.connections;
    return setting.problem;
}

// The check without its report, over the given source connections: fills
// result and gives the exit status. It only reads: start-up's check would
// clear the PK Connect Strings of a missing file, and a rebuild's connection
// may register the data source.
int runCheck(SettingsStore& settings, const Request& request, int connections,
             KeyTableCheckResult& result) {
    const auto system = offeredSystem(settings, request.system);
    if (!system)
        return usage(notOffered(request.system));
    CurrentSystem = *system;
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    if (KeyDatabaseDir.empty() || !KeyDatabaseExists(keyDatabasePath())) {
        std::cerr << kProgram << ": " << keyDatabaseMissing() << '\n';
        return kExitMissing;
    }
    StopSignals stopSignals;
    StderrErrorReporter reporter(std::cerr);
    // A bar on a terminal; elsewhere nothing, as cron mails whatever a job prints.
    StderrProgress bar(std::cerr, std::cout, true, StderrProgress::StderrColumns());
    QuietProgress quiet;
    RebuildProgress& progress =
        StderrProgress::StderrTakesABar() ? static_cast<RebuildProgress&>(bar) : quiet;
    result = CheckKeyTable(settings, reporter, progress, CurrentSystem, KeyDatabaseDir,
                           foundKeyDatabase(keyDatabasePath()), request.nerix, connections);
    bar.finish();
    switch (result.status) {
    case KeyTableCheckResult::Current:
        return kExitOk;
    case KeyTableCheckResult::Drift:
        return kExitDrift;
    case KeyTableCheckResult::KeyTableMissing:
        return kExitMissing;
    case KeyTableCheckResult::Stopped:
        return stopped("nada foi alterado");
    case KeyTableCheckResult::Unreadable:
        break;
    }
    return kExitUnreadable;
}

std::string keyTableMissing(const KeyTableCheckResult& result) {
    return "a tabela " + result.keyTable + " não existe no " + foundKeyDatabase(keyDatabasePath());
}

int check(SettingsStore& settings, const Request& request) {
    int connections = 1;
    if (const std::string problem = catalogConnections(settings, request, connections);
        !problem.empty())
        return usage(problem);
    KeyTableCheckResult result;
    const int status = runCheck(settings, request, connections, result);
    if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing)
        std::cerr << kProgram << ": " << keyTableMissing(result) << "\nCrie-a com: " << kProgram
                  << " rebuild " << CurrentSystem << '\n';
    if (status == kExitOk || status == kExitDrift)
        std::cout << (request.json ? CheckReportJson(CurrentSystem, result)
                                   : CheckReportText(result))
                  << std::flush;
    return status;
}

int rebuild(SettingsStore& settings, const Request& request) {
    int connections = 1;
    if (const std::string problem = catalogConnections(settings, request, connections);
        !problem.empty())
        return usage(problem);
    if (request.ifChanged) {
        if (!offeredSystem(settings, request.system))
            return fail(notOffered(request.system));
        KeyTableCheckResult result;
        const int status = runCheck(settings, request, connections, result);
        // Nothing changed: the key database, its data source and the settings stay as they are.
        if (status == kExitOk)
            return kExitOk;
        if (status == kExitDrift)
            std::cout << CheckReportText(result);
        else if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing)
            std::cout << keyTableMissing(result) << '\n';
        else
            return status == kExitUnreadable || status == kExitMissing ? kExitFailed : status;
        std::cout << std::flush;
    }
    if (!CheckKeyDatabaseAtStartup(settings))
        return fail(keyDatabaseMissing());
    const auto chosen = offeredSystem(settings, request.system);
    if (!chosen)
        return fail(notOffered(request.system));
    CurrentSystem = *chosen;

    StopSignals stopSignals;
    StderrErrorReporter reporter(std::cerr);
    StderrProgress progress(std::cerr, std::cout, StderrProgress::StderrTakesABar(),
                            StderrProgress::StderrColumns());
    RebuildRun run(settings, reporter, progress, CurrentSystem, KeyDatabaseDir, request.nerix);
    run.setCatalogConnections(connections);
    run.ExecutaAtualizacao();
    progress.finish();
    if (run.Interrompido())
        return stopped("a tabela " + run.TabelaPK() + " ficou como estava");
    return run.Sucesso() ? kExitOk : kExitFailed;
}

int remove(SettingsStore& settings, const Request& request) {
    if (!CheckKeyDatabaseAtStartup(settings))
        return fail(std::string("não há Banco ") + kKeyDatabaseFileName + " para remover" +
                    (KeyDatabaseDir.empty() ? "" : " em " + KeyDatabaseDir));
    if (!request.yes) {
        if (!isTerminal(STDIN_FILENO))
            return usage("confirme a remoção com --yes (não há terminal para perguntar)");
        const auto answer =
            readTerminalLine("Deseja realmente remover o Banco VadidiZU.MDB? [s/N] ", false);
        const std::string reply = FoldCase(TrimSpaces(answer.value_or("")));
        if (reply != "s" && reply != "sim" && reply != "y" && reply != "yes")
            return fail("nada foi removido");
    }
    const KeyDatabaseOutcome removed = RemoveKeyDatabaseAt(settings, KeyDatabaseDir);
    // The removal goes on past a failed part; say which parts stayed.
    if (!removed.ok)
        return fail(removed.reason + "\nOs PK Connect Strings foram removidos.");
    return kExitOk;
}

int settingsGet(const SettingsStore& settings, const Request& request) {
    // Two different defaults tell a missing entry from an empty value.
    const std::string value =
        settings.GetSetting(request.application, request.section, request.key, "a");
    if (value == "a" &&
        settings.GetSetting(request.application, request.section, request.key, "b") == "b")
        return fail("não há valor para " + request.application + " / " + request.section + " / " +
                    request.key);
    // A connect string is shown with its password values masked.
    std::cout << (IsConnectStringKey(request.key) ? RebuildRun::WithoutSecrets(value, value)
                                                  : value)
              << '\n';
    return kExitOk;
}

int settingsSet(SettingsStore& settings, const Request& request) {
    std::string value;
    if (request.value) {
        value = *request.value;
    } else if (isTerminal(STDIN_FILENO)) {
        auto line = readTerminalLine(request.key + ": ", IsConnectStringKey(request.key));
        if (!line)
            return fail("nenhum valor lido");
        value = *line;
    } else {
        // From a pipe or file, so that a password stays out of the process list
        // and the shell's history; one final line break is not part of the value.
        value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
    }
    settings.SaveSetting(request.application, request.section, request.key, value);
    return kExitOk;
}

int settingsDelete(SettingsStore& settings, const Request& request) {
    settings.DeleteSetting(request.application, request.section, request.key);
    return kExitOk;
}

int systemsAdd(SettingsStore& settings, const Request& request) {
    const std::string name = TrimSpaces(request.name);
    if (name.empty())
        return usage("o nome do sistema está vazio");
    settings.AddSystem(name);
    return kExitOk;
}

int systemsRemove(SettingsStore& settings, const Request& request) {
    const std::string name = TrimSpaces(request.name);
    if (name.empty())
        return usage("o nome do sistema está vazio");
    const auto systems = settings.ListSystems();
    const bool registered =
        systems && std::any_of(systems->begin(), systems->end(), [&](const std::string& entry) {
            return SameName(TrimSpaces(entry), name);
        });
    if (!registered)
        return fail("o sistema " + name + " não está registrado");
    settings.RemoveSystem(name);
    return kExitOk;
}

} // namespace

bool IsConnectStringKey(const std::string& key) {
    const std::string lower = FoldCase(TrimSpaces(key));
    const std::string suffix = "connect string";
    return lower.size() >= suffix.size() &&
           lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int RunKeyDb(int argc, char** argv) {
    Request request;
    CLI::App app{"Maintains the key database VADIDIZU.MDB of the Quibel Database Utilities from a "
                 "terminal or a script, with the windowed program's settings and operations.",
                 kProgram};
    app.footer(
        "Exit status: 0 done, 1 the operation failed (the message says why), 2 usage error,\n"
        "3 (status) no key database file, 130 / 143 a rebuild stopped by SIGINT / SIGTERM;\n"
        "check: 0 current, 1 it differs, 3 the key database or key table is missing, 4 unreadable.\n"
        "Settings: $XDG_CONFIG_HOME/sorvane/settings.ini; errors are also logged to "
        "$XDG_STATE_HOME/sorvane/errors.log.\n");
    app.set_version_flag("--version",
                         std::string(kProgram) + " (Quibel Database Utilities) " + kVersion,
                         "Print the version and exit");
    // No require_subcommand(): with it, a mistyped command would be reported
    // as a missing one rather than by its name.

    auto* statusCmd = app.add_subcommand(
        "status",
        "Key database directory, whether the file is there, and for each registered system "
        "whether it has a Connect String and a PK Connect String (never their values).");
    statusCmd->add_flag(
        "--json", request.json,
        "The same as one JSON object with stable keys (key_database_dir, key_database_file, "
        "key_database_present, systems: name, has_connect_string, has_pk_connect_string)");

    auto* systemsCmd = app.add_subcommand(
        "systems",
        "Without a subcommand: the systems that can be rebuilt (registered, with a Connect "
        "String), one a line.");
    systemsCmd->require_subcommand(0, 1);
    auto* systemsAddCmd = systemsCmd->add_subcommand("add", "Register an application system.");
    systemsAddCmd->add_option("NAME", request.name, "System name")->required();
    auto* systemsRemoveCmd = systemsCmd->add_subcommand(
        "remove", "Unregister an application system (its settings stay).");
    systemsRemoveCmd->add_option("NAME", request.name, "System name")->required();

    auto* createCmd = app.add_subcommand(
        "create",
        "Create an empty key database VADIDIZU.MDB in DIR and record DIR as its location.");
    createCmd->add_option("DIR", request.dir, "Directory of the new key database")->required();
    createCmd->add_flag("--replace", request.replace,
                        "Replace a VADIDIZU.MDB already in DIR (otherwise it is left alone)");

    auto* rebuildCmd = app.add_subcommand(
        "rebuild",
        "Rebuild the key table of SYSTEM from its database's ODBC catalogue and store its "
        "PK Connect String. Progress goes to standard error.");
    rebuildCmd->add_option("SYSTEM", request.system, "A system listed by 'systems'")->required();
    rebuildCmd->add_flag("--nerix", request.nerix,
                         "Also add the tables of the system Nerix (Oracle only)");
    rebuildCmd->add_flag(
        "--if-changed", request.ifChanged,
        "Check first (as 'check' does) and rebuild only when the key table differs "
        "or is missing, printing the differences; otherwise change nothing and print "
        "nothing");

    auto* checkCmd = app.add_subcommand(
        "check", "Compare the key table of SYSTEM with its database's catalogue, read as a rebuild "
                 "reads it, writing nothing. One line per difference and a line with the counts. "
                 "Exit status: 0 current, 1 it differs, 2 usage error, 3 the key table or the key "
                 "database is missing, 4 the source or the key database could not be read.");
    checkCmd->add_option("SYSTEM", request.system, "A system listed by 'systems'")->required();
    checkCmd->add_flag("--nerix", request.nerix,
                       "Also read the tables of the system Nerix, as 'rebuild --nerix' does");
    checkCmd->add_flag("--json", request.json, "The same as one JSON object with stable keys");
    checkCmd
        ->add_option("-j,--jobs", request.jobs,
                     "Read the keys over K source connections at once, as 'rebuild -j K' does")
        ->type_name("K");
    rebuildCmd
        ->add_option("-j,--jobs", request.jobs,
                     "Read the keys over K source connections at once (1 to 64; default: the "
                     "system's \"Catalog Connections\" setting, else 1)")
        ->type_name("K");

    auto* removeCmd = app.add_subcommand(
        "remove", "Remove the data source VADIDIZU, the file VADIDIZU.MDB and every system's PK "
                  "Connect String.");
    removeCmd->add_flag(
        "-y,--yes", request.yes,
        "Do not ask (without it the command asks on a terminal, and refuses without one)");

    auto* settingsCmd = app.add_subcommand("settings", "Read and write the settings store.");
    auto addEntryOptions = [&request](CLI::App* command) {
        command
            ->add_option("APP", request.application, "Application (e.g. Sorvane or a system name)")
            ->required();
        command->add_option("SECTION", request.section, "Section (e.g. Connect)")->required();
        command->add_option("KEY", request.key, "Key (e.g. \"Connect String\")")->required();
    };
    auto* getCmd = settingsCmd->add_subcommand(
        "get", "Print a value (in a connect string the values of PWD and PASSWORD are masked).");
    addEntryOptions(getCmd);
    auto* setCmd = settingsCmd->add_subcommand(
        "set",
        "Store a value; without VALUE it is read from standard input (use that for a value "
        "holding a password, so that it stays out of the process list and the shell history).");
    addEntryOptions(setCmd);
    setCmd->add_option("VALUE", request.value, "The value, stored exactly");
    auto* deleteCmd =
        settingsCmd->add_subcommand("delete", "Delete an entry (a missing one is no error).");
    addEntryOptions(deleteCmd);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    if (!*statusCmd && !*systemsCmd && !*createCmd && !*rebuildCmd && !*checkCmd && !*removeCmd &&
        !*settingsCmd)
        return usage(
            "a command is required: status, systems, create, rebuild, check, remove or settings");
    if (*settingsCmd && !*getCmd && !*setCmd && !*deleteCmd)
        return usage("settings needs get, set or delete");

    try {
        SettingsStore& settings = SettingsStore::instance();
        if (*statusCmd)
            return status(settings, request.json);
        if (*systemsAddCmd)
            return systemsAdd(settings, request);
        if (*systemsRemoveCmd)
            return systemsRemove(settings, request);
        if (*systemsCmd)
            return listSystems(settings);
        if (*createCmd)
            return create(settings, request);
        if (*rebuildCmd)
            return rebuild(settings, request);
        if (*checkCmd)
            return check(settings, request);
        if (*removeCmd)
            return remove(settings, request);
        if (*getCmd)
            return settingsGet(settings, request);
        if (*setCmd)
            return settingsSet(settings, request);
        if (*deleteCmd)
            return settingsDelete(settings, request);
    } catch (const std::exception& e) {
        // A failure of the settings store or of the error log ends the run with its description.
        return fail(e.what());
    }
    return kExitUsage;
}

} // namespace qdb::cli
