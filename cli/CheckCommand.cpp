// quibel-keydb check: compares a system's key table with its catalogue, writing nothing.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/QuietProgress.h"
#include "cli/StderrErrorReporter.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "cli/StopWatcher.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabaseService.h"
#include "rebuild/KeyTableCheck.h"
#include "rebuild/RunControl.h"
#include "rebuild/SourceTimeouts.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace qdb::cli {

int RunCheck(SettingsStore& settings, const Request& request, int connections,
             KeyTableCheckResult& result) {
    const auto system = OfferedSystem(settings, request.system);
    if (!system)
        return Usage(NotOffered(request.system));
    CurrentSystem = *system;
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    const KeyDatabaseLookup lookup =
        KeyDatabaseDir.empty() ? KeyDatabaseLookup{} : LookUpKeyDatabase(KeyDatabasePath());
    if (!lookup.present()) {
        std::cerr << kProgram << ": "
                  << (lookup.state == KeyDatabaseLookup::Absent ? KeyDatabaseMissing()
                                                                : KeyDatabaseLookupText(lookup))
                  << '\n';
        return lookup.state == KeyDatabaseLookup::Absent ? kExitMissing : kExitUnreadable;
    }
    StopSignals stopSignals;
    // A bar on a terminal; elsewhere nothing, as cron mails whatever a job prints.
    StderrProgress bar(std::cerr, std::cout, true, StderrProgress::StderrColumns());
    const bool showBar = StderrProgress::StderrTakesABar();
    StderrErrorReporter reporter(std::cerr, showBar ? &bar : nullptr);
    QuietProgress quiet;
    RebuildProgress& progress = showBar ? static_cast<RebuildProgress&>(bar) : quiet;
    const SourceTimeouts timeouts = SourceTimeoutsOf(settings, CurrentSystem);
    RunControl control({timeouts.login, timeouts.query}, [&control] {
        LeaveStuck(control, "a verificação", CurrentSystem, kExitUnreadable);
    });
    const modQODBC::CallWatch::ThreadScope watched(control.Calls());
    const StopWatcher watcher(control, [](int) { LeaveStopped("nada foi alterado"); });
    result = CheckKeyTable(settings, reporter, progress, CurrentSystem, KeyDatabaseDir,
                           FoundKeyDatabase(KeyDatabasePath()), request.nerix, connections,
                           {timeouts.login, timeouts.query});
    bar.finish();
    if (StopSignals::Received() != 0 && result.status == KeyTableCheckResult::Unreadable)
        result.status = KeyTableCheckResult::Stopped; // the read failed because it was cancelled
    switch (result.status) {
    case KeyTableCheckResult::Current:
        return kExitOk;
    case KeyTableCheckResult::Drift:
        return kExitDrift;
    case KeyTableCheckResult::KeyTableMissing:
        return kExitMissing;
    case KeyTableCheckResult::Stopped:
        return Stopped("nada foi alterado");
    case KeyTableCheckResult::Unreadable:
        break;
    }
    return kExitUnreadable;
}

std::string KeyTableMissing(const KeyTableCheckResult& result) {
    return "a tabela " + result.keyTable + " não existe no " + FoundKeyDatabase(KeyDatabasePath());
}

namespace {

int check(SettingsStore& settings, const Request& request) {
    int connections = 1;
    if (const std::string problem = CatalogConnections(settings, request, connections);
        !problem.empty())
        return Usage(problem);
    KeyTableCheckResult result;
    const int status = RunCheck(settings, request, connections, result);
    if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing)
        std::cerr << kProgram << ": " << KeyTableMissing(result) << "\nCrie-a com: " << kProgram
                  << " rebuild " << CurrentSystem << '\n';
    if (status == kExitOk || status == kExitDrift)
        std::cout << (request.json ? CheckReportJson(CurrentSystem, result)
                                   : CheckReportText(result))
                  << std::flush;
    return status;
}

} // namespace

void AddCheckCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "check", "Compare the key table of SYSTEM with its database's catalogue, read as a rebuild "
                 "reads it, writing nothing. One line per difference and a line with the counts. "
                 "Exit status: 0 current, 1 it differs, 2 usage error, 3 the key table or the key "
                 "database is missing, 4 the source or the key database could not be read.");
    command->add_option("SYSTEM", request.system, "A system listed by 'systems'")
        ->required()
        ->check(NotBlank("o nome do sistema está vazio"));
    command->add_flag("--nerix", request.nerix,
                      "Also read the tables of the system Nerix, as 'rebuild --nerix' does");
    command->add_flag("--json", request.json, "The same as one JSON object with stable keys");
    command
        ->add_option("-j,--jobs", request.jobs,
                     "Read the keys over K source connections at once, as 'rebuild -j K' does")
        ->type_name("K");
    commands.push_back(
        {command, [&request](SettingsStore& settings) { return check(settings, request); }});
}

} // namespace qdb::cli
