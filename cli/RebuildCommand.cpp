// quibel-keydb rebuild: a system's key table from its catalogue, as the
// window's run builds it; with --if-changed only when the check finds a difference.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/StderrErrorReporter.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "cli/StopWatcher.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabaseService.h"
#include "rebuild/KeyTableCheck.h"
#include "rebuild/RebuildRun.h"
#include "rebuild/RunControl.h"
#include "rebuild/SourceTimeouts.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace qdb::cli {

namespace {

int rebuild(SettingsStore& settings, const Request& request) {
    int connections = 1;
    if (const std::string problem = CatalogConnections(settings, request, connections);
        !problem.empty())
        return Usage(problem);
    if (request.ifChanged) {
        if (!OfferedSystem(settings, request.system))
            return Fail(NotOffered(request.system));
        KeyTableCheckResult result;
        const int status = RunCheck(settings, request, connections, result);
        // Nothing changed: the key database, its data source and the settings stay as they are.
        if (status == kExitOk)
            return kExitOk;
        if (status == kExitDrift)
            std::cout << CheckReportText(result);
        else if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing)
            std::cout << KeyTableMissing(result) << '\n';
        else
            return status == kExitUnreadable || status == kExitMissing ? kExitFailed : status;
        std::cout << std::flush;
    }
    if (const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings); !lookup.present())
        return Fail(KeyDatabaseNotThere(lookup));
    const auto chosen = OfferedSystem(settings, request.system);
    if (!chosen)
        return Fail(NotOffered(request.system));
    CurrentSystem = *chosen;

    StopSignals stopSignals;
    StderrProgress progress(std::cerr, std::cout, StderrProgress::StderrTakesABar(),
                            StderrProgress::StderrColumns());
    StderrErrorReporter reporter(std::cerr, &progress);
    const std::string unchanged =
        "a tabela " + RebuildRun::KeyTableName(CurrentSystem) + " ficou como estava";
    const SourceTimeouts timeouts = SourceTimeoutsOf(settings, CurrentSystem);
    RunControl control({timeouts.login, timeouts.query}, [&control] {
        LeaveStuck(control, "a atualização", CurrentSystem, kExitFailed);
    });
    const modQODBC::CallWatch::ThreadScope watched(control.Calls());
    progress.useControl(&control);
    const StopWatcher watcher(control, [&](int) { LeaveStopped(unchanged); });
    RebuildRun run(settings, reporter, progress, CurrentSystem, KeyDatabaseDir, request.nerix);
    run.setCatalogConnections(connections);
    run.setSourceTimeouts({timeouts.login, timeouts.query});
    run.ExecutaAtualizacao();
    progress.finish();
    if (run.Interrompido() || (StopSignals::Received() != 0 && !run.Sucesso()))
        return Stopped(unchanged);
    return run.Sucesso() ? kExitOk : kExitFailed;
}

} // namespace

void AddRebuildCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "rebuild",
        "Rebuild the key table of SYSTEM from its database's ODBC catalogue and store its "
        "PK Connect String. Progress goes to standard error.");
    command->add_option("SYSTEM", request.system, "A system listed by 'systems'")
        ->required()
        ->check(NotBlank("o nome do sistema está vazio"));
    command->add_flag("--nerix", request.nerix,
                      "Also add the tables of the system Nerix (Oracle only)");
    command->add_flag("--if-changed", request.ifChanged,
                      "Check first (as 'check' does) and rebuild only when the key table differs "
                      "or is missing, printing the differences; otherwise change nothing and print "
                      "nothing");
    command
        ->add_option("-j,--jobs", request.jobs,
                     "Read the keys over K source connections at once (1 to 64; default: the "
                     "system's \"Catalog Connections\" setting, else 1)")
        ->type_name("K");
    commands.push_back(
        {command, [&request](SettingsStore& settings) { return rebuild(settings, request); }});
}

} // namespace qdb::cli
