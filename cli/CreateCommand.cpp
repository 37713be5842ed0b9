// quibel-keydb create: what "&OK" of the create dialog does, with --replace
// answering its question.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/UsageText.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/NetworkFolder.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace qdb::cli {

namespace {

// The connect string from standard input, never the command line (a password
// would show in the process list and the shell's history).
int createOnServer(SettingsStore& settings, const Request& request) {
    if (!request.dir.empty())
        return Usage("com --server, a connect string vem da entrada padrão, não DIR");
    const auto connectString = ReadValue(kKeyServerSetting);
    if (!connectString || TrimSpaces(*connectString).empty())
        return Fail("nenhuma connect string lida da entrada padrão");
    const KeyServerOutcome created = CreateKeyServer(settings, *connectString);
    if (!created.ok)
        return Fail(created.Refusal());
    std::cout << created.Registered() << '\n';
    return kExitOk;
}

int create(SettingsStore& settings, const Request& request) {
    if (request.server)
        return createOnServer(settings, request);
    if (TrimSpaces(request.dir).empty())
        return Usage(kNoTargetFolder);
    CheckKeyDatabaseAtStartup(settings);

    // A relative directory is taken from where the command runs: the stored
    // location must hold for every later run, wherever it starts.
    std::string dir = fs::absolute(fs::path(TrimSpaces(request.dir))).lexically_normal().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const std::string file = dir + kKeyDatabaseFileName;
    const fs::path folder = fs::path(dir).parent_path();
    if (std::error_code error; fs::exists(folder, error) && !fs::is_directory(folder, error))
        return Fail(folder.string() + " não é uma pasta");

    if (KeyDatabaseExists(file) && !request.replace)
        return Fail(FoundKeyDatabase(file) + "\nJá existe! Use --replace para substituí-lo.");
    if (const auto other = OtherEntryAt(file); other && !request.replace)
        return Fail(file + " " + *other + "; ficou como está.\nUse --replace para substituí-lo.");
    // The old file stays until the new one stands; the service also forgets every
    // "PK Connect String": they name key tables the new, empty file does not hold.
    if (const KeyDatabaseOutcome created = CreateKeyDatabase(settings, dir); !created.ok)
        return Fail(created.reason);
    std::cout << EscapeControls(file) << " criado!\n";
    if (const std::string notice = NetworkFolderNotice(dir); !notice.empty())
        Tell(notice);
    return kExitOk;
}

} // namespace

void AddCreateCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "create",
        Help(
            "Create an empty key database VADIDIZU.MDB in DIR and record DIR as its location.",
            "Cria um Banco de Primary Keys VADIDIZU.MDB vazio em DIR e registra DIR como o seu local."));
    const CLI::Option* dir = command->add_option(
        "DIR", request.dir,
        Help("Directory of the new key database", "Diretório do novo Banco de Primary Keys"));
    command->add_flag(
        "--server", request.server,
        Help(
            "Keep the key tables on a PostgreSQL or MariaDB database instead: its ODBC "
            "connect string is read from standard input (hidden on a terminal), checked "
            "(it connects, and may create and drop tables) and recorded as \"VadidiZU "
            "Connect String\"",
            "Guarda as tabelas de Primary Keys num banco PostgreSQL ou MariaDB: a sua connect string ODBC é lida da entrada padrão (oculta num terminal), verificada (conecta, e pode criar e apagar tabelas) e registrada como \"VadidiZU Connect String\""));
    command->add_flag(
        "--replace", request.replace,
        Help(
            "Replace a VADIDIZU.MDB already in DIR (otherwise it is left alone)",
            "Substitui um VADIDIZU.MDB que já esteja em DIR (sem esta opção, ele fica como está)"));
    commands.push_back({command, [&request, dir](SettingsStore& settings) {
                            if (!request.server && dir->count() == 0)
                                return Usage("falta DIR");
                            return create(settings, request);
                        }});
}

} // namespace qdb::cli
