// quibel-keydb check: compares a system's key table (or every system's) with
// its catalogue, writing nothing.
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
#include "keydb/KeyDatabaseService.h"
#include "keydb/ServerKeyStore.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/settings/SourceTimeouts.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

namespace qdb::cli {

namespace {

// 0 when the key database is there to be read, else says why and gives the exit status.
int keyDatabaseThere(const SettingsStore& settings) {
    // KeyDatabaseDir is shared state that RunCheck later hands to CheckKeyTable, so it is set
    // before any return, also when a key server is configured and the local lookup is skipped.
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    // On a server, whether it answers is the check's connection to say.
    if (!ConfiguredKeyServer(settings).empty())
        return kExitOk;
    // With no directory configured no path is looked up; the default-made lookup then goes through
    // the same tests below.
    const KeyDatabaseLookup lookup =
        KeyDatabaseDir.empty() ? KeyDatabaseLookup{} : LookUpKeyDatabase(KeyDatabasePath());
    if (lookup.present())
        return kExitOk;
    // Absence is kept apart from every other failed lookup, because the exit status differs:
    // kExitMissing for a key database that is not there, kExitUnreadable for the rest.
    Tell(lookup.state == KeyDatabaseLookup::Absent ? KeyDatabaseMissing()
                                                   : KeyDatabaseLookupText(lookup));
    return lookup.state == KeyDatabaseLookup::Absent ? kExitMissing : kExitUnreadable;
}

} // namespace

// Refusals that need no source connection come first: the name, the catalogue method, the key
// database. result is filled only once CheckKeyTable is reached, so after an early return it still
// holds what the caller passed in, and a caller must judge it together with the exit status.
int RunCheck(SettingsStore& settings, const Request& request, const std::string& system,
             int connections, KeyTableCheckResult& result) {
    const auto offered = OfferedSystem(settings, system);
    if (!offered)
        return Usage(NotOffered(system));
    // From here on the name is the one OfferedSystem gave, not the argument. checkOne and check
    // read CurrentSystem after this function returns, for the rebuild hint and the JSON report.
    CurrentSystem = *offered;
    CatalogMethod method = CatalogMethod::Auto;
    if (const std::string problem = CatalogMethodOf(settings, request, CurrentSystem, method);
        !problem.empty())
        return Usage(problem);
    if (const int status = keyDatabaseThere(settings); status != kExitOk)
        return status;
    // The order of these locals matters: they are destroyed in reverse, so the watcher goes before
    // the control it was given, and stopSignals goes last.
    StopSignals stopSignals;
    // A bar on a terminal; elsewhere nothing, as cron mails whatever a job prints.
    StderrProgress bar(std::cerr, std::cout, true, StderrProgress::StderrColumns());
    const bool showBar = !request.quiet && StderrProgress::StderrTakesABar();
    StderrErrorReporter reporter(std::cerr, showBar ? &bar : nullptr);
    QuietProgress quiet(request.quiet);
    // The cast gives both branches one type, as the two progress classes are otherwise unrelated
    // in the conditional. The reference needs bar and quiet to outlive the check, hence both are
    // made whichever is used.
    RebuildProgress& progress = showBar ? static_cast<RebuildProgress&>(bar) : quiet;
    const SourceTimeouts timeouts = SourceTimeoutsOf(settings, CurrentSystem, request.quiet);
    // The callback captures control while it is still being constructed, so it must not run before
    // the constructor is done. A source that stays stuck ends with the same status as one that
    // could not be read.
    RunControl control({timeouts.login, timeouts.query}, [&control] {
        LeaveStuck(control, "a verificação", CurrentSystem, kExitUnreadable);
    });
    const RunControl::Scope controlled(control);
    reporter.useControl(&control, CurrentSystem);
    const StopWatcher watcher(control, [](int) { LeaveStopped("nada foi alterado"); });
    result = CheckKeyTable(settings, reporter, progress, CurrentSystem, KeyDatabaseDir,
                           request.nerix, connections, {timeouts.login, timeouts.query}, method);
    bar.finish();
    // Only an unreadable result is turned into a stop. If a signal comes when the comparison is
    // already complete, Current or Drift stands and its report is still printed.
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
    // Leaves the switch for the return below it. There is no default, so a compiler can warn when
    // a new status is not handled here.
    case KeyTableCheckResult::Unreadable:
        break;
    }
    return kExitUnreadable;
}

// Names the place that was searched: the key server if one is configured, else the key database
// found at the local path. It needs a result whose keyTable has been filled.
std::string KeyTableMissing(const SettingsStore& settings, const KeyTableCheckResult& result) {
    const std::string server = ConfiguredKeyServer(settings);
    return "a tabela " + result.keyTable + " não existe no " +
           (server.empty() ? FoundKeyDatabase(KeyDatabasePath()) : KeyServerName(server));
}

namespace {

// One system's check with its report (text unless json): gives the exit status.
int checkOne(SettingsStore& settings, const Request& request, const std::string& system,
             KeyTableCheckResult& result, bool usageErrors) {
    int connections = 1;
    if (const std::string problem = CatalogConnections(settings, request, system, connections);
        !problem.empty()) {
        // Alone, a bad connection count is a usage error. Under --all, checkAll has already
        // refused a bad --jobs, so what is left is told and counts as this one system not being
        // checked, while the others go on.
        if (usageErrors)
            return Usage(problem);
        Tell(problem);
        return kExitUnreadable;
    }
    const int status = RunCheck(settings, request, system, connections, result);
    // Both tests are needed: kExitMissing also comes from keyDatabaseThere, which has already told
    // its own message about the key database, and a rebuild hint for the table would then be
    // wrong.
    if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing)
        Tell(KeyTableMissing(settings, result) + "\nCrie-a com: " + kProgram + " rebuild " +
             CurrentSystem);
    // A difference is printed even with --quiet, an up-to-date table only without it, and other
    // statuses have no report. With --json nothing is printed here, since text would spoil the
    // JSON the callers write.
    if (!request.json && (status == kExitDrift || (status == kExitOk && !request.quiet)))
        std::cout << CheckReportText(result) << std::flush;
    return status;
}

int check(SettingsStore& settings, const Request& request) {
    KeyTableCheckResult result;
    const int status = checkOne(settings, request, request.system, result, true);
    // The same rule as for the text report in checkOne. A check that ends in any other status
    // therefore leaves standard output empty, whereas --all still gives an object for such a
    // system.
    if (request.json && (status == kExitDrift || (status == kExitOk && !request.quiet)))
        std::cout << CheckReportJson(CurrentSystem, result) << std::flush;
    return status;
}

// One JSON object per system: the check's own where it could compare, else
// the system, its key table and why not.
nlohmann::ordered_json systemJson(const std::string& system, const KeyTableCheckResult& result,
                                  const std::string& status) {
    // Only "current" and "differs" come with a finished comparison, so only then is result read.
    // For other words the key table's name is worked out from the system's name, and a
    // default-made result will do.
    nlohmann::ordered_json object;
    if (status == "current" || status == "differs")
        object = nlohmann::ordered_json::parse(CheckReportJson(system, result));
    else
        object = {{"system", system}, {"key_table", RebuildRun::KeyTableName(system)}};
    // Added last, so it follows the other keys: ordered_json keeps them in the order of insertion.
    object["status"] = status;
    return object;
}

// One system of check --all: {"line": its summary line, "word": its "status"
// in the JSON, "object": its JSON object}.
std::string checkPart(SettingsStore& settings, const Request& request, const SystemInAll& system,
                      int& status) {
    KeyTableCheckResult result;
    // A refused system is never compared; its status is set without calling checkOne.
    status =
        system.refused ? kExitUnreadable : checkOne(settings, request, system.name, result, false);
    // The starting values cover every status not matched below, such as a failed read, a stop, or
    // a key database that went missing after checkAll looked for it.
    std::string word = "unreadable";
    std::string line = "não foi possível verificar";
    if (system.refused) {
        word = "refused";
        line = RefusedInAll(system.name);
    } else if (status == kExitOk) {
        word = "current";
        line = "atualizada";
    } else if (status == kExitDrift) {
        word = "differs";
        line = "difere";
    } else if (status == kExitMissing && result.status == KeyTableCheckResult::KeyTableMissing) {
        word = "key_table_missing";
        line = "a tabela " + result.keyTable + " não existe";
    }
    const nlohmann::ordered_json outcome = {
        {"line", line}, {"word", word}, {"object", systemJson(system.name, result, word)}};
    // Invalid UTF-8 in a name is replaced, where the default handler would throw and lose the
    // whole outcome. The text is compact, on one line.
    return outcome.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every system, each its own check; 4 when any could not be checked, else 1
// when any differs (or has no key table), else 0.
int checkAll(SettingsStore& settings, const Request& request) {
    // A bad --jobs or --systems-at-once is the command line's fault: nothing runs.
    if (int connections = 1; request.jobs)
        if (const std::string problem = CatalogConnections(settings, request, "", connections);
            !problem.empty())
            return Usage(problem);
    int atOnce = 1;
    if (const std::string problem = SystemsAtOnce(request, atOnce); !problem.empty())
        return Usage(problem);
    // Tested once before any system runs, so a missing key database gives one message and its own
    // exit status instead of a failure per system.
    if (const int status = keyDatabaseThere(settings); status != kExitOk)
        return status;
    const auto systems = TellSystemsForAll(settings);
    if (systems.empty())
        return kExitFailed;
    // Parts run in child processes leave this process's globals, CurrentSystem among them,
    // unchanged, so whatever checkAll needs must travel in the returned text. The captures are
    // references and hold only while this function runs.
    const SystemPart part = [&](const SystemInAll& system, int& status) {
        return checkPart(settings, request, system, status);
    };
    std::vector<std::string> outcomes;
    // A child that gave no outcome (it crashed, or overran a limit and was left) was not checked.
    if (const int stopped = RunSystems(settings, systems, atOnce, part, "", outcomes))
        return stopped;
    // Reached only when no signal stopped the runs; SIGINT, for instance, has already returned 128
    // + 2 = 130 with no summary.
    std::vector<SystemSummary> summary;
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    bool unreadable = false, differs = false;
    for (std::size_t i = 0; i < systems.size(); ++i) {
        // With exceptions off, text that is not JSON parses to a discarded value, which is no
        // object, so that system falls to "unreadable" below.
        const auto outcome = nlohmann::ordered_json::parse(outcomes[i], nullptr, false);
        // The key must be tested here, because outcome is const and reading an absent key with []
        // further down would be undefined.
        const bool whole = outcome.is_object() && outcome.contains("object");
        const std::string word = whole ? outcome.value("word", "unreadable") : "unreadable";
        unreadable = unreadable || word == "unreadable" || word == "refused";
        // A missing key table counts as a difference here, though a check of that system alone
        // exits with kExitMissing.
        differs = differs || word == "differs" || word == "key_table_missing";
        summary.push_back(
            {systems[i].name, whole ? outcome.value("line", "") : "não foi possível verificar"});
        objects.push_back(whole ? outcome["object"]
                                : systemJson(systems[i].name, KeyTableCheckResult{}, word));
    }
    // With --quiet, one system that differs or could not be checked is enough to print the whole
    // list, current systems included.
    if (!request.quiet || unreadable || differs) {
        if (request.json)
            std::cout << objects.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                      << '\n';
        else
            PrintSummary(summary);
    }
    // Not being able to check outweighs a difference: the words "current", "differs" and "refused"
    // set both flags and give 4, while "current" and "key_table_missing" give 1.
    return unreadable ? kExitUnreadable : differs ? kExitDrift : kExitOk;
}

} // namespace

// The options write straight into request and the command's action reads it later, so request must
// outlive both the parsing and the action.
void AddCheckCommand(CLI::App& app, Request& request, Commands& commands) {
    auto* command = app.add_subcommand(
        "check",
        Help(
            "Compare the key table of SYSTEM with its database's catalogue, read as a rebuild "
            "reads it, writing nothing. One line per difference and a line with the counts. "
            "Exit status: 0 current, 1 it differs, 2 usage error, 3 the key table or the key "
            "database is missing, 4 the source or the key database could not be read, or the key table "
            "is another system's too (refused).",
            "Compara a tabela de Primary Keys de SYSTEM com o catálogo do seu Banco de Dados, lido como um rebuild o lê, sem gravar nada. Uma linha por diferença e uma linha com as contagens. Status de saída: 0 atualizada, 1 difere, 2 erro de uso, 3 falta a tabela de Primary Keys ou o Banco de Primary Keys, 4 não foi possível ler a origem ou o Banco de Primary Keys, ou a tabela de Primary Keys também é de outro sistema (recusada)."));
    // Not marked as required, because --all takes its place; OneSystemOrAll judges the pair when
    // the command runs.
    command
        ->add_option("SYSTEM", request.system,
                     Help("A system listed by 'systems'", "Um sistema listado por 'systems'"))
        ->check(NotBlank("o nome do sistema está vazio"));
    command->add_flag(
        "--all", request.all,
        Help(
            "Every system listed by 'systems', in that order, each its own check, then "
            "one summary line per system (with --json: an array, one object per system "
            "with its \"status\"). Exit status: 0 all current, 1 any differs or has no "
            "key table, 4 any could not be checked",
            "Todos os sistemas listados por 'systems', nessa ordem, cada um com o seu próprio check, e depois uma linha de resumo por sistema (com --json: um array, um objeto por sistema com o seu \"status\"). Status de saída: 0 todos atualizados, 1 algum difere ou não tem tabela de Primary Keys, 4 algum não pôde ser verificado"));
    AddSystemsAtOnceOption(*command, request);
    command->add_flag("--nerix", request.nerix,
                      Help("Also read the tables of the system Nerix, as 'rebuild --nerix' does",
                           "Lê também as tabelas do sistema Nerix, como 'rebuild --nerix' faz"));
    command->add_flag("--json", request.json,
                      Help("The same as one JSON object with stable keys",
                           "O mesmo, como um objeto JSON de chaves estáveis"));
    command
        ->add_option(
            "-j,--jobs", request.jobs,
            Help("Read the keys over K source connections at once, as 'rebuild -j K' does",
                 "Lê as chaves por K conexões simultâneas com a origem, como 'rebuild -j K' faz"))
        ->type_name("K");
    AddCatalogMethodOption(*command, request);
    command->add_flag(
        "-q,--quiet", request.quiet,
        Help(
            "Print nothing unless the key table differs or the check fails (for cron)",
            "Não mostra nada, a menos que a tabela de Primary Keys difira ou o check falhe (para o cron)"));
    commands.push_back(
        {command, [&request](SettingsStore& settings) {
             if (const std::string problem = OneSystemOrAll(request); !problem.empty())
                 return Usage(problem);
             return request.all ? checkAll(settings, request) : check(settings, request);
         }});
}

} // namespace qdb::cli
