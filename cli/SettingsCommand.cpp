// quibel-keydb settings get, set and delete: the settings store's entries.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/UsageText.h"
#include "core/ConnectString.h"
#include "core/SettingsStore.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <unistd.h>

namespace qdb::cli {

namespace {

// Writes the value to standard output only once the entry is known to exist; a missing one leaves
// through Fail before anything is printed, while an entry holding an empty value prints a blank
// line and ends with kExitOk.
int settingsGet(const SettingsStore& settings, const Request& request) {
    // Two different defaults tell a missing entry from an empty value.
    const std::string value =
        settings.GetSetting(request.application, request.section, request.key, "a");
    // A stored "a" comes back as "a" from both reads and is printed; a missing entry gives "a" and
    // then "b", and fails. When the first read gives anything else the entry must exist, so the
    // second read is skipped.
    if (value == "a" &&
        settings.GetSetting(request.application, request.section, request.key, "b") == "b")
        return Fail("não há valor para " + request.application + " / " + request.section + " / " +
                    request.key);
    // A connect string is shown with its password values masked.
    std::cout << (IsConnectStringKey(request.key) ? MaskedConnectString(value) : value) << '\n';
    return kExitOk;
}

// Takes the value from the command line if given there, otherwise from ReadValue. Both ways of
// ending up without one return before SaveSetting, so the old value is then left untouched.
int settingsSet(SettingsStore& settings, const Request& request) {
    std::string value;
    // Tests whether a value is held, not whether it has text: an empty string held here would be
    // stored as the new value.
    if (request.value) {
        value = *request.value;
    } else if (auto read = ReadValue(request.key)) {
        value = *read;
    } else {
        // Nothing at all is more likely a broken pipe than a wish to empty the value.
        if (!IsTerminal(STDIN_FILENO))
            return Usage("a entrada padrão está vazia; o valor ficou como estava (para apagá-lo: " +
                         std::string(kProgram) + " settings delete APP SECTION KEY)");
        // Reached with a terminal as standard input: no pipe can have broken, so this is a plain
        // failure without the hint about settings delete.
        return Fail("nenhum valor lido");
    }
    settings.SaveSetting(request.application, request.section, request.key, value);
    return kExitOk;
}

// Does not look the entry up first or report whether it was there, in keeping with the help text,
// where a missing entry is no error.
int settingsDelete(SettingsStore& settings, const Request& request) {
    settings.DeleteSetting(request.application, request.section, request.key);
    return kExitOk;
}

} // namespace

// Binds the options to request by reference, so request must outlive both the parse and the
// handlers put into commands. The group is returned rather than given a handler; its subcommands
// have theirs.
const CLI::App* AddSettingsCommands(CLI::App& app, Request& request, Commands& commands) {
    auto* group = app.add_subcommand("settings", Help("Read and write the settings store.",
                                                      "Lê e grava o arquivo de configurações."));
    // Shared by the three subcommands, which thus fill the same request fields. CLI11 hands out
    // positionals in the order they were added, so APP, SECTION and KEY must keep this order.
    auto addEntryOptions = [&request](CLI::App* command) {
        // The store holds no entry with an empty name.
        command
            ->add_option("APP", request.application,
                         Help("Application (e.g. Sorvane or a system name)",
                              "Aplicação (por exemplo, Sorvane ou o nome de um sistema)"))
            ->required()
            ->check(NotBlank("o nome da aplicação está vazio"));
        command
            ->add_option("SECTION", request.section,
                         Help("Section (e.g. Connect)", "Seção (por exemplo, Connect)"))
            ->required()
            ->check(NotBlank("o nome da seção está vazio"));
        // The keys named here are those the completions offer.
        command
            ->add_option(
                "KEY", request.key,
                Help(
                    "Key; those the programs use, in section Connect: under Sorvane "
                    "\"Path VadidiZU\", under a system \"Connect String\", \"PK Connect "
                    "String\", \"Table Qualifier\", \"Table Owner\", \"Catalog "
                    "Connections\", \"Catalog Method\", \"Login Timeout\", \"Query "
                    "Timeout\"",
                    "Chave; as que os programas usam, na seção Connect: em Sorvane \"Path VadidiZU\", num sistema \"Connect String\", \"PK Connect String\", \"Table Qualifier\", \"Table Owner\", \"Catalog Connections\", \"Catalog Method\", \"Login Timeout\", \"Query Timeout\""))
            ->required()
            ->check(NotBlank("o nome da chave está vazio"));
    };
    auto* get = group->add_subcommand(
        "get",
        Help(
            "Print a value (in a connect string the values of PWD and PASSWORD are masked).",
            "Mostra um valor (numa connect string, os valores de PWD e PASSWORD são mascarados)."));
    addEntryOptions(get);
    auto* set = group->add_subcommand(
        "set",
        Help(
            "Store a value; without VALUE it is read from standard input (use that for a value "
            "holding a password, so that it stays out of the process list and the shell history).",
            "Grava um valor; sem VALUE, ele é lido da entrada padrão (use assim um valor que contenha uma senha, para que ela fique fora da lista de processos e do histórico do shell)."));
    addEntryOptions(set);
    // Added after the entry options so that it is the fourth positional. It is not required: left
    // out, it leaves request.value unset, which sends settingsSet to ReadValue.
    set->add_option("VALUE", request.value,
                    Help("The value, stored exactly", "O valor, gravado exatamente como é dado"));
    auto* remove =
        group->add_subcommand("delete", Help("Delete an entry (a missing one is no error).",
                                             "Apaga uma entrada (uma que não exista não é erro)."));
    addEntryOptions(remove);

    // request is captured by reference because the parse fills it after this registration; a copy
    // taken here would miss what the user typed.
    commands.push_back(
        {get, [&request](SettingsStore& settings) { return settingsGet(settings, request); }});
    commands.push_back(
        {set, [&request](SettingsStore& settings) { return settingsSet(settings, request); }});
    commands.push_back({remove, [&request](SettingsStore& settings) {
                            return settingsDelete(settings, request);
                        }});
    return group;
}

} // namespace qdb::cli
