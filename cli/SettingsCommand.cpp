// quibel-keydb settings get, set and delete: the settings store's entries.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "core/ConnectString.h"
#include "core/SettingsStore.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <unistd.h>

namespace qdb::cli {

namespace {

int settingsGet(const SettingsStore& settings, const Request& request) {
    // Two different defaults tell a missing entry from an empty value.
    const std::string value =
        settings.GetSetting(request.application, request.section, request.key, "a");
    if (value == "a" &&
        settings.GetSetting(request.application, request.section, request.key, "b") == "b")
        return Fail("não há valor para " + request.application + " / " + request.section + " / " +
                    request.key);
    // A connect string is shown with its password values masked.
    std::cout << (IsConnectStringKey(request.key) ? MaskedConnectString(value) : value) << '\n';
    return kExitOk;
}

int settingsSet(SettingsStore& settings, const Request& request) {
    std::string value;
    if (request.value) {
        value = *request.value;
    } else if (auto read = ReadValue(request.key)) {
        value = *read;
    } else {
        // Nothing at all is more likely a broken pipe than a wish to empty the value.
        if (!IsTerminal(STDIN_FILENO))
            return Usage("a entrada padrão está vazia; o valor ficou como estava (para apagá-lo: " +
                         std::string(kProgram) + " settings delete APP SECTION KEY)");
        return Fail("nenhum valor lido");
    }
    settings.SaveSetting(request.application, request.section, request.key, value);
    return kExitOk;
}

int settingsDelete(SettingsStore& settings, const Request& request) {
    settings.DeleteSetting(request.application, request.section, request.key);
    return kExitOk;
}

} // namespace

const CLI::App* AddSettingsCommands(CLI::App& app, Request& request, Commands& commands) {
    auto* group = app.add_subcommand("settings", "Read and write the settings store.");
    auto addEntryOptions = [&request](CLI::App* command) {
        // The store holds no entry with an empty name.
        command
            ->add_option("APP", request.application, "Application (e.g. Sorvane or a system name)")
            ->required()
            ->check(NotBlank("o nome da aplicação está vazio"));
        command->add_option("SECTION", request.section, "Section (e.g. Connect)")
            ->required()
            ->check(NotBlank("o nome da seção está vazio"));
        // The keys named here are those the completions offer.
        command
            ->add_option("KEY", request.key,
                         "Key; those the programs use, in section Connect: under Sorvane "
                         "\"Path VadidiZU\", under a system \"Connect String\", \"PK Connect "
                         "String\", \"Table Qualifier\", \"Table Owner\", \"Catalog "
                         "Connections\", \"Catalog Method\", \"Login Timeout\", \"Query "
                         "Timeout\"")
            ->required()
            ->check(NotBlank("o nome da chave está vazio"));
    };
    auto* get = group->add_subcommand(
        "get", "Print a value (in a connect string the values of PWD and PASSWORD are masked).");
    addEntryOptions(get);
    auto* set = group->add_subcommand(
        "set",
        "Store a value; without VALUE it is read from standard input (use that for a value "
        "holding a password, so that it stays out of the process list and the shell history).");
    addEntryOptions(set);
    set->add_option("VALUE", request.value, "The value, stored exactly");
    auto* remove = group->add_subcommand("delete", "Delete an entry (a missing one is no error).");
    addEntryOptions(remove);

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
