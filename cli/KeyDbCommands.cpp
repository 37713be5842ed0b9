#include "cli/KeyDbCommands.h"

#include "cli/CheckedOutput.h"
#include "cli/Commands.h"
#include "cli/UsageText.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "core/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

namespace qdb::cli {

namespace {

int parseAndRun(int argc, char** argv) {
    Request request;
    CLI::App app{Help("Maintains the key database VADIDIZU.MDB of the Quibel Database Utilities "
                      "from a terminal or a script, with the windowed program's settings and "
                      "operations.",
                      "Mantém o Banco de Primary Keys VADIDIZU.MDB dos Quibel Database Utilities "
                      "a partir de um terminal ou de um script, com as configurações e as "
                      "operações do programa de janela."),
                 kProgram};
    // Lines that fit 80 columns, so that the help reads unwrapped on a terminal.
    app.footer(Help("Exit status: 0 done, 1 the operation failed (the message says why),\n"
                    "2 usage error, 3 (status) no key database file,\n"
                    "130 / 143 a rebuild or a check stopped by SIGINT / SIGTERM;\n"
                    "check: 0 current, 1 it differs, 3 the key database or key table is missing,\n"
                    "4 unreadable or refused (a key table that is another system's too).\n"
                    "Settings: $XDG_CONFIG_HOME/sorvane/settings.ini;\n"
                    "errors are also logged to $XDG_STATE_HOME/sorvane/errors.log.\n",
                    "Status de saída: 0 feito, 1 a operação falhou (a mensagem diz por quê),\n"
                    "2 erro de uso, 3 (status) sem o arquivo do Banco de Primary Keys,\n"
                    "130 / 143 rebuild ou check interrompido por SIGINT / SIGTERM;\n"
                    "check: 0 atualizada, 1 difere, 3 falta o Banco de Primary Keys ou a\n"
                    "tabela de Primary Keys, 4 ilegível ou recusada (uma tabela de Primary Keys\n"
                    "que também é de outro sistema).\n"
                    "Configurações: $XDG_CONFIG_HOME/sorvane/settings.ini;\n"
                    "os erros também vão para $XDG_STATE_HOME/sorvane/errors.log.\n"));
    // Before the subcommands, which take the help flag, the formatter and
    // their group's name from the program.
    app.set_help_flag("-h,--help",
                      Help("Print this help message and exit", "Mostra esta ajuda e sai"));
    app.set_version_flag("-V,--version",
                         std::string(kProgram) + " (Quibel Database Utilities) " + kVersion,
                         Help("Print the version and exit", "Mostra a versão e sai"));
    app.formatter(std::make_shared<WrappingFormatter>(HelpWidth()));
    app.group(Help("Subcommands", "Comandos"));
    app.failure_message([](const CLI::App* command, const CLI::Error& error) {
        // The words in it are the command line's: a pasted one may hold control characters.
        return UsageMessage(EscapeControls(UsageErrorText(*command, error), true));
    });
    // No require_subcommand(): with it, a mistyped command would be reported
    // as a missing one rather than by its name.
    // As cron lines are often written: "quibel-keydb -q rebuild X".
    bool quietBefore = false;
    app.add_flag("-q,--quiet", quietBefore,
                 Help("Before rebuild or check: the same as their -q",
                      "Antes de rebuild ou check: o mesmo que o -q deles"));

    Commands commands;
    AddStatusCommand(app, request, commands);
    AddSystemsCommands(app, request, commands);
    AddCreateCommand(app, request, commands);
    AddRebuildCommand(app, request, commands);
    AddCheckCommand(app, request, commands);
    AddRemoveCommand(app, request, commands);
    const CLI::App* settingsGroup = AddSettingsCommands(app, request, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    // Several commands may be chained on one line: the first in the list runs.
    const auto chosen = std::find_if(commands.begin(), commands.end(), [](const Command& command) {
        return command.parsed->parsed();
    });
    if (chosen == commands.end() && !settingsGroup->parsed())
        return Usage(
            "falta o comando: status, systems, create, rebuild, check, remove ou settings");
    if (settingsGroup->parsed() && settingsGroup->get_subcommands().empty())
        return Usage("settings precisa de get, set ou delete");
    if (quietBefore) {
        const std::string name = chosen == commands.end() ? "" : chosen->parsed->get_name();
        if (name != "rebuild" && name != "check")
            return Usage("-q vale só para rebuild e check");
        request.quiet = true;
    }

    try {
        return chosen->run(SettingsStore::instance());
    } catch (const std::exception& e) {
        // A failure of the settings store or of the error log ends the run with its description.
        return Fail(e.what());
    }
}

} // namespace

// What was written to standard output reached it: a full disk or a closed
// file fails the run (1, as git does), said on standard error with the
// system's reason on a line of its own. A stop by a signal keeps its status.
int RunKeyDb(int argc, char** argv, HelpLanguage help) {
    SetHelpLanguage(help);
    // A write past the file size limit (ulimit -f) then fails as a full disk
    // does, and is reported, instead of killing the process mid-rewrite.
    std::signal(SIGXFSZ, SIG_IGN);
    CheckedOutput output(std::cout);
    const int status = parseAndRun(argc, argv);
    const int error = output.finish();
    if (error == 0)
        return status;
    std::cerr << kProgram << ": não foi possível escrever na saída padrão\n"
              << std::strerror(error) << '\n';
    return status >= 128 ? status : kExitFailed;
}

} // namespace qdb::cli
