// quibel-keydb remove: the data source, the key database file and every
// system's PK Connect String, after a confirmation.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/UsageText.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"
#include "rebuild/systems/KeyServerRemoval.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

namespace qdb::cli {

namespace {

// Gives true at once with --yes, so a caller need not test the flag to skip the question.
// Otherwise one line is read, and only the four listed replies agree: an empty line, or no line
// read at all, becomes "" and counts as a no.
bool confirmed(const Request& request, const std::string& question) {
    if (request.yes)
        return true;
    const auto answer = ReadTerminalLine(question + " [s/N] ", false);
    const std::string reply = FoldCase(TrimSpaces(answer.value_or("")));
    return reply == "s" || reply == "sim" || reply == "y" || reply == "yes";
}

// The key tables of the registered systems only (RemoveRegisteredKeyTables).
int removeFromServer(SettingsStore& settings, const Request& request) {
    // Tested before the server is described, so a script that forgot --yes ends with the usage
    // status 2 whatever state the server is in.
    if (!request.yes && !IsTerminal(STDIN_FILENO))
        return Usage("confirme a remoção com --yes (não há terminal para perguntar)");
    // confirmed() would pass --yes by itself; this test spares describing the server when no
    // question will be put.
    if (!request.yes) {
        // The question names the server it is about.
        const KeyServerOutcome server = DescribeKeyServer(ConfiguredKeyServer(settings), false);
        if (!server.ok)
            return Fail(server.reason);
        if (!confirmed(request, KeyServerRemovalQuestion(server)))
            return Fail("nada foi removido");
    }
    const KeyServerOutcome removed = RemoveRegisteredKeyTables(settings);
    if (!removed.ok)
        return Fail(removed.reason);
    return kExitOk;
}

// A configured key server decides the branch: with one, the file and its folder are not looked at
// here.
int remove(SettingsStore& settings, const Request& request) {
    if (!ConfiguredKeyServer(settings).empty())
        return removeFromServer(settings, request);
    const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings);
    // Absent has its own message, which names the folder only when one is set; the other states
    // that are not present are worded by KeyDatabaseNotThere.
    if (lookup.state == KeyDatabaseLookup::Absent)
        return Fail(std::string("não há Banco ") + kKeyDatabaseFileName + " para remover" +
                    (KeyDatabaseDir.empty() ? "" : " em " + KeyDatabaseDir));
    if (!lookup.present())
        return Fail(KeyDatabaseNotThere(lookup));
    // Here the terminal test follows the lookup: without a terminal or --yes, a missing file still
    // gives 1, and 2 comes only when there is a file to ask about.
    if (!request.yes && !IsTerminal(STDIN_FILENO))
        return Usage("confirme a remoção com --yes (não há terminal para perguntar)");
    if (!confirmed(request, "Deseja realmente remover o Banco VadidiZU.MDB?"))
        return Fail("nada foi removido");
    const KeyDatabaseOutcome removed = RemoveKeyDatabaseAt(settings, KeyDatabaseDir);
    // The removal goes on past a failed part; say which parts stayed.
    if (!removed.ok)
        return Fail(removed.reason + "\nOs PK Connect Strings foram removidos.");
    return kExitOk;
}

} // namespace

void AddRemoveCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "remove",
        Help(
            "Remove the data source VADIDIZU, the file VADIDIZU.MDB and every system's PK "
            "Connect String; with the key tables on a server, drop the registered "
            "systems' key tables there (no other table) and clear every PK Connect String.",
            "Remove o DSN VADIDIZU, o arquivo VADIDIZU.MDB e a PK Connect String de cada sistema; com as tabelas de Primary Keys num servidor, apaga lá as tabelas de Primary Keys dos sistemas registrados (nenhuma outra tabela) e limpa todas as PK Connect Strings."));
    command->add_flag(
        "-y,--yes", request.yes,
        Help(
            "Do not ask (without it the command asks on a terminal, and refuses without one)",
            "Não pergunta (sem esta opção, o comando pergunta num terminal e, sem terminal, recusa)"));
    // The lambda holds request by reference and reads it after parsing, so request must outlive
    // the list. The place in the list matters too: "remove --yes create DIR" runs create alone,
    // since create is added earlier.
    commands.push_back(
        {command, [&request](SettingsStore& settings) { return remove(settings, request); }});
}

} // namespace qdb::cli
