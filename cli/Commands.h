// Each command of quibel-keydb adds its subcommand, options and run to the
// parser; the list's order is the order in which a parsed command is run.
#pragma once

#include "cli/CommandSupport.h"

namespace qdb {
struct KeyTableCheckResult;
}

namespace qdb::cli {

void AddStatusCommand(CLI::App& app, Request& request, Commands& commands);
void AddSystemsCommands(CLI::App& app, Request& request, Commands& commands);
void AddCreateCommand(CLI::App& app, Request& request, Commands& commands);
void AddRebuildCommand(CLI::App& app, Request& request, Commands& commands);
void AddCheckCommand(CLI::App& app, Request& request, Commands& commands);
void AddRemoveCommand(CLI::App& app, Request& request, Commands& commands);
// Gives the settings group, which needs one of its subcommands.
const CLI::App* AddSettingsCommands(CLI::App& app, Request& request, Commands& commands);

// The check without its report, over the given source connections: fills
// result and gives the exit status. It only reads: start-up's check would
// clear the PK Connect Strings of a missing file, and a rebuild's connection
// may register the data source.
int RunCheck(SettingsStore& settings, const Request& request, const std::string& system,
             int connections, KeyTableCheckResult& result);
std::string KeyTableMissing(const SettingsStore& settings, const KeyTableCheckResult& result);

} // namespace qdb::cli
