// quibel-keydb rebuild: a system's key table (or every system's) from its
// catalogue, as the window's run builds it; with --if-changed only when the
// check finds a difference.
#include "cli/AllSystems.h"
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/KeyDbCommands.h"
#include "cli/QuietProgress.h"
#include "cli/StderrErrorReporter.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "cli/StopWatcher.h"
#include "cli/UsageText.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/KeyStore.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/settings/SourceTimeouts.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace qdb::cli {

namespace {

// What one system's rebuild came to: the exit status, and what became of its key table.
struct RebuildOutcome {
    int status = kExitFailed;
    Rebuilt rebuilt = Rebuilt::Failed;
};

// The key database's store that rebuild --all's systems in this process
// write through one after another, each in a transaction of its own: its
// connection is opened once, not once a system. Made again when the settings
// name another key database.
class KeptKeyStore {
public:
    KeyStore& For(const SettingsStore& settings) {
        std::string choice = KeyDatabaseDir + '\n' + ConfiguredKeyServer(settings) + '\n' +
                             settings.GetSetting("Sorvane", "Connect", kKeyReaderSetting, "");
        if (!store_ || choice != choice_) {
            store_ = MakeKeyStore(settings, KeyDatabaseDir);
            choice_ = std::move(choice);
        }
        return *store_;
    }

private:
    std::string choice_;
    std::unique_ptr<KeyStore> store_;
};

// --if-changed: the check first. Gives the outcome when the run ends with it
// (nothing changed, or it failed), nothing when the rebuild is to go on.
std::optional<RebuildOutcome> checkFirst(SettingsStore& settings, const Request& request,
                                         const std::string& system, int connections) {
    if (!OfferedSystem(settings, system))
        return RebuildOutcome{Usage(NotOffered(system))};
    KeyTableCheckResult result;
    const int status = RunCheck(settings, request, system, connections, result);
    // Nothing changed: the key database, its data source and the settings stay as they are.
    if (status == kExitOk)
        return RebuildOutcome{kExitOk, Rebuilt::AlreadyCurrent};
    if (status == kExitDrift) {
        if (!request.quiet)
            std::cout << CheckReportText(result);
    } else if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing) {
        if (!request.quiet)
            std::cout << EscapeControls(KeyTableMissing(settings, result)) << '\n';
    } else {
        return RebuildOutcome{status == kExitUnreadable || status == kExitMissing ? kExitFailed
                                                                                  : status};
    }
    std::cout << std::flush;
    return std::nullopt;
}

// What the finished run of CurrentSystem comes to, a stop included.
RebuildOutcome outcomeOf(const RebuildRun& run, const std::string& unchanged) {
    // A stop while the settings were locked comes after the key table's replacement.
    if (run.KeyTableReplaced() && StopSignals::Received() != 0 && !run.Sucesso())
        return {Stopped("a tabela " + run.TabelaPK() +
                        " foi substituída, mas a PK Connect String não foi gravada")};
    if (run.Interrompido() || (StopSignals::Received() != 0 && !run.Sucesso()))
        return {Stopped(unchanged)};
    if (!run.Sucesso())
        return {kExitFailed};
    return {kExitOk, Rebuilt::Done};
}

// The run itself for CurrentSystem: progress and errors on standard error
// (only the errors with -q), a stop or a stuck call ending it.
RebuildOutcome runRebuild(SettingsStore& settings, const Request& request, int connections,
                          CatalogMethod method, KeptKeyStore* kept) {
    StopSignals stopSignals;
    StderrProgress shown(std::cerr, std::cout, StderrProgress::StderrTakesABar(),
                         StderrProgress::StderrColumns());
    QuietProgress quiet(true);
    RebuildProgress& progress =
        request.quiet ? static_cast<RebuildProgress&>(quiet) : static_cast<RebuildProgress&>(shown);
    StderrErrorReporter reporter(std::cerr, request.quiet ? nullptr : &shown);
    const std::string unchanged =
        "a tabela " + RebuildRun::KeyTableName(CurrentSystem) + " ficou como estava";
    const SourceTimeouts timeouts = SourceTimeoutsOf(settings, CurrentSystem, request.quiet);
    RunControl control({timeouts.login, timeouts.query}, [&control] {
        LeaveStuck(control, "a atualização", CurrentSystem, kExitFailed);
    });
    const RunControl::Scope controlled(control);
    reporter.useControl(&control, CurrentSystem);
    const StopWatcher watcher(control, [&](int) { LeaveStopped(unchanged); });
    RebuildRun run(settings, reporter, progress, CurrentSystem, KeyDatabaseDir, request.nerix);
    run.setCatalogConnections(connections);
    run.setSourceTimeouts({timeouts.login, timeouts.query});
    run.setCatalogMethod(method);
    if (kept)
        run.shareKeyStore(kept->For(settings));
    run.ExecutaAtualizacao();
    shown.finish();
    return outcomeOf(run, unchanged);
}

// One system's rebuild, with --if-changed only when its check finds a difference;
// kept: the store to write through, else one of the run's own.
RebuildOutcome rebuildOne(SettingsStore& settings, const Request& request,
                          const std::string& system, int connections,
                          KeptKeyStore* kept = nullptr) {
    if (request.ifChanged)
        if (const std::optional<RebuildOutcome> checked =
                checkFirst(settings, request, system, connections))
            return *checked;
    if (const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings); !lookup.present())
        return {Fail(KeyDatabaseNotThere(lookup))};
    const auto chosen = OfferedSystem(settings, system);
    if (!chosen)
        return {Usage(NotOffered(system))};
    CurrentSystem = *chosen;
    CatalogMethod method = CatalogMethod::Auto;
    if (const std::string problem = CatalogMethodOf(settings, request, CurrentSystem, method);
        !problem.empty())
        return {Usage(problem)};
    return runRebuild(settings, request, connections, method, kept);
}

int rebuild(SettingsStore& settings, const Request& request) {
    int connections = 1;
    if (const std::string problem =
            CatalogConnections(settings, request, request.system, connections);
        !problem.empty())
        return Usage(problem);
    return rebuildOne(settings, request, request.system, connections).status;
}

// A system's outcome as an --all part hands it back, from a child too: the
// value's number, so that the summary and the exit status are decided on the
// value, not on its words.
std::string outcomeText(Rebuilt rebuilt) { return std::to_string(static_cast<int>(rebuilt)); }

Rebuilt rebuiltOf(const std::string& text) {
    for (const Rebuilt rebuilt : {Rebuilt::Done, Rebuilt::AlreadyCurrent})
        if (text == outcomeText(rebuilt))
            return rebuilt;
    return Rebuilt::Failed; // also a child that gave no outcome
}

// One system of rebuild --all: its outcome; a refused one's summary says why.
std::string rebuildPart(SettingsStore& settings, const Request& request, const SystemInAll& system,
                        KeptKeyStore& kept, int& status) {
    status = kExitOk;
    if (system.refused)
        return outcomeText(Rebuilt::Failed);
    // A bad stored count fails that system only.
    int connections = 1;
    const std::string problem = CatalogConnections(settings, request, system.name, connections);
    const RebuildOutcome outcome =
        problem.empty() ? rebuildOne(settings, request, system.name, connections, &kept)
                        : RebuildOutcome{Fail(problem)};
    status = outcome.status;
    return outcomeText(outcome.rebuilt);
}

// Every system, each its own run: one that fails does not stop the others;
// 1 when any failed, else 0.
int rebuildAll(SettingsStore& settings, const Request& request) {
    // A bad --jobs or --systems-at-once is the command line's fault: nothing runs.
    int connections = 1, atOnce = 1;
    if (request.jobs)
        if (const std::string problem = CatalogConnections(settings, request, "", connections);
            !problem.empty())
            return Usage(problem);
    if (const std::string problem = SystemsAtOnce(request, atOnce); !problem.empty())
        return Usage(problem);
    // Without the file no system could be rebuilt: said once.
    if (const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings); !lookup.present())
        return Fail(KeyDatabaseNotThere(lookup));
    const auto systems = TellSystemsForAll(settings);
    if (systems.empty())
        return kExitFailed;
    // Connected only by the process that runs the systems: a child connects its own.
    KeptKeyStore kept;
    const SystemPart part = [&](const SystemInAll& system, int& status) {
        return rebuildPart(settings, request, system, kept, status);
    };
    std::vector<std::string> outcomes;
    if (const int stopped =
            RunSystems(settings, systems, atOnce, part, outcomeText(Rebuilt::Failed), outcomes))
        return stopped;
    std::vector<SystemSummary> summary;
    bool failed = false;
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const Rebuilt rebuilt = rebuiltOf(outcomes[i]);
        failed = failed || systems[i].refused || rebuilt == Rebuilt::Failed;
        summary.push_back({systems[i].name, systems[i].refused ? RefusedInAll(systems[i].name)
                                                               : RebuiltInAll(rebuilt)});
    }
    if (!request.quiet || failed)
        PrintSummary(summary);
    return failed ? kExitFailed : kExitOk;
}

} // namespace

void AddCatalogMethodOption(CLI::App& command, Request& request) {
    command
        .add_option(
            "--catalog-method", request.catalogMethod,
            Help(
                "How the keys are read: auto (the engine's own dictionary, one query, where "
                "the engine is PostgreSQL, MariaDB/MySQL or SQLite, else per table), "
                "dictionary, or per-table (one catalogue call per table, over -j K "
                "connections); default: the system's \"Catalog Method\" setting, else auto",
                "Como as chaves são lidas: auto (o próprio dicionário do banco, numa consulta, quando ele é PostgreSQL, MariaDB/MySQL ou SQLite; senão, tabela a tabela), dictionary, ou per-table (uma chamada ao catálogo por tabela, por -j K conexões); padrão: a configuração \"Catalog Method\" do sistema, senão auto"))
        ->type_name("METHOD");
}

void AddRebuildCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "rebuild",
        Help(
            "Rebuild the key table of SYSTEM from its database's ODBC catalogue and store its "
            "PK Connect String. Progress goes to standard error.",
            "Refaz a tabela de Primary Keys de SYSTEM a partir do catálogo ODBC do seu Banco de Dados e grava a sua PK Connect String. O progresso vai para a saída de erro."));
    command
        ->add_option("SYSTEM", request.system,
                     Help("A system listed by 'systems'", "Um sistema listado por 'systems'"))
        ->check(NotBlank("o nome do sistema está vazio"));
    command->add_flag(
        "--all", request.all,
        Help(
            "Every system listed by 'systems', in that order, each its own run (one "
            "that fails does not stop the others), then one summary line per system",
            "Todos os sistemas listados por 'systems', nessa ordem, cada um na sua própria execução (a falha de um não interrompe os outros), e depois uma linha de resumo por sistema"));
    AddSystemsAtOnceOption(*command, request);
    command->add_flag("--nerix", request.nerix,
                      Help("Also add the tables of the system Nerix (Oracle only)",
                           "Acrescenta também as tabelas do sistema Nerix (somente Oracle)"));
    command->add_flag(
        "--if-changed", request.ifChanged,
        Help(
            "Check first (as 'check' does) and rebuild only when the key table differs "
            "or is missing, printing the differences; otherwise change nothing and print "
            "nothing",
            "Verifica antes (como 'check' faz) e refaz só quando a tabela de Primary Keys difere ou falta, mostrando as diferenças; senão, não altera nada e não mostra nada"));
    command
        ->add_option(
            "-j,--jobs", request.jobs,
            Help(
                "Read the keys over K source connections at once (1 to 64; default: the "
                "system's \"Catalog Connections\" setting, else 1)",
                "Lê as chaves por K conexões simultâneas com a origem (1 a 64; padrão: a configuração \"Catalog Connections\" do sistema, senão 1)"))
        ->type_name("K");
    AddCatalogMethodOption(*command, request);
    command->add_flag(
        "-q,--quiet", request.quiet,
        Help(
            "Print nothing unless the rebuild fails: no progress, no success message, "
            "no notices (they still go to the error log) (for cron)",
            "Não mostra nada, a menos que o rebuild falhe: nem progresso, nem mensagem de sucesso, nem avisos (que continuam indo para o log de erros) (para o cron)"));
    commands.push_back(
        {command, [&request](SettingsStore& settings) {
             if (const std::string problem = OneSystemOrAll(request); !problem.empty())
                 return Usage(problem);
             return request.all ? rebuildAll(settings, request) : rebuild(settings, request);
         }});
}

} // namespace qdb::cli
