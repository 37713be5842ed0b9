// quibel-keydb remove: the data source, the key database file and every
// system's PK Connect String, after a confirmation.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

namespace qdb::cli {

namespace {

// Removes the key database once it has been found and the user has agreed, either by --yes or by
// an answer typed on the terminal. The lookup comes first, so nobody is asked about a file that is
// not there, and each refusal returns before RemoveKeyDatabaseAt is reached.
int remove(SettingsStore& settings, const Request& request) {
    const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings);
    // Absence has its own message, which names the folder only when one is configured.
    if (lookup.state == KeyDatabaseLookup::Absent)
        return Fail(std::string("não há Banco ") + kKeyDatabaseFileName + " para remover" +
                    (KeyDatabaseDir.empty() ? "" : " em " + KeyDatabaseDir));
    if (!lookup.present())
        return Fail(KeyDatabaseNotThere(lookup));
    if (!request.yes) {
        // A script without a terminal could never answer, so it gets a usage error at once.
        if (!IsTerminal(STDIN_FILENO))
            return Usage("confirme a remoção com --yes (não há terminal para perguntar)");
        const auto answer =
            ReadTerminalLine("Deseja realmente remover o Banco VadidiZU.MDB? [s/N] ", false);
        // " Sim " becomes "sim" and is accepted; a bare Enter or an ended input becomes an empty
        // reply, which means no and exits with 1.
        const std::string reply = FoldCase(TrimSpaces(answer.value_or("")));
        if (reply != "s" && reply != "sim" && reply != "y" && reply != "yes")
            return Fail("nada foi removido");
    }
    const KeyDatabaseOutcome removed = RemoveKeyDatabaseAt(settings, KeyDatabaseDir);
    // The removal goes on past a failed part; say which parts stayed.
    if (!removed.ok)
        return Fail(removed.reason + "\nOs PK Connect Strings foram removidos.");
    return kExitOk;
}

} // namespace

void AddRemoveCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "remove", "Remove the data source VADIDIZU, the file VADIDIZU.MDB and every system's PK "
                  "Connect String.");
    command->add_flag(
        "-y,--yes", request.yes,
        "Do not ask (without it the command asks on a terminal, and refuses without one)");
    commands.push_back(
        {command, [&request](SettingsStore& settings) { return remove(settings, request); }});
}

} // namespace qdb::cli
