// quibel-keydb systems: the systems a rebuild can take; add and remove one.
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/UsageText.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/systems/SystemsOffered.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

namespace qdb::cli {

namespace {

int listSystems(const SettingsStore& settings, const Request& request) {
    std::vector<std::string> names;
    if (request.registered)
        for (const std::string& entry : settings.ListSystems().value_or(std::vector<std::string>{}))
            names.push_back(TrimSpaces(entry));
    else
        names = SystemsOffered(settings);
    for (const auto& name : names)
        std::cout << EscapeControls(name) << '\n';
    return kExitOk;
}

// The name is checked after trimming: NAME given as "  " satisfies the parser's required() but is
// refused here as empty.
int systemsAdd(SettingsStore& settings, const Request& request) {
    const std::string name = TrimSpaces(request.name);
    if (name.empty())
        return Usage("o nome do sistema está vazio");
    settings.AddSystem(name);
    return kExitOk;
}

// Looks the name up before removing it, so that a mistyped name ends in an error rather than in a
// silent success.
int systemsRemove(SettingsStore& settings, const Request& request) {
    const std::string name = TrimSpaces(request.name);
    if (name.empty())
        return Usage("o nome do sistema está vazio");
    const auto systems = settings.ListSystems();
    // A list that could not be had (an empty optional) counts as not registered. Stored entries
    // are trimmed before the compare, as the typed name was.
    const bool registered =
        systems && std::any_of(systems->begin(), systems->end(), [&](const std::string& entry) {
            return SameName(TrimSpaces(entry), name);
        });
    if (!registered)
        return Fail("o sistema " + name + " não está registrado");
    settings.RemoveSystem(name);
    return kExitOk;
}

} // namespace

void AddSystemsCommands(CLI::App& app, Request& request, Commands& commands) {
    auto* systems = app.add_subcommand(
        "systems",
        Help(
            "Without a subcommand: the systems that can be rebuilt (registered, with a Connect "
            "String), one a line.",
            "Sem subcomando: os sistemas que podem ser refeitos (registrados, com Connect String), um por linha."));
    systems->require_subcommand(0, 1);
    systems->add_flag(
        "--registered", request.registered,
        Help(
            "Every registered system, with a Connect String or not (what 'systems "
            "remove' and 'settings' take)",
            "Todos os sistemas registrados, com Connect String ou não (os que 'systems remove' e 'settings' aceitam)"));
    auto* add = systems->add_subcommand(
        "add", Help("Register an application system.", "Registra um sistema."));
    add->add_option("NAME", request.name, Help("System name", "Nome do sistema"))->required();
    auto* remove = systems->add_subcommand(
        "remove", Help("Unregister an application system (its settings stay).",
                       "Cancela o registro de um sistema (as configurações dele ficam)."));
    remove->add_option("NAME", request.name, Help("System name", "Nome do sistema"))->required();

    commands.push_back(
        {add, [&request](SettingsStore& settings) { return systemsAdd(settings, request); }});
    commands.push_back(
        {remove, [&request](SettingsStore& settings) { return systemsRemove(settings, request); }});
    commands.push_back(
        {systems, [&request](SettingsStore& settings) { return listSystems(settings, request); }});
}

} // namespace qdb::cli
