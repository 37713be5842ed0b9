/*
 * Reads one system's run settings from the "Connect" section without ever failing on a bad value.
 * Each parsed setting goes through ReadOne, which puts a fallback in place of a missing or refused
 * value and collects the complaint in Problems. LogRunSettingsProblems writes those complaints
 * later, as a separate step, so a caller can read the settings without logging.
 */
#include "rebuild/settings/SystemRunSettings.h"

#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/settings/CatalogConnections.h"

namespace qdb {

namespace {

constexpr int kMaxTimeout = 86400; // a day: more is a typing error

std::string BadTimeout(const std::string& value, const std::string& where, int fallback) {
    return "o tempo de espera deve ser um inteiro de 0 a " + std::to_string(kMaxTimeout) +
           " segundos (" + where + ": \"" + value + "\"); usado " + std::to_string(fallback);
}

// One stored value of system: none (or blanks) is fallback; one that parse
// refuses is fallback too, and bad(value, where) is added to problem.
template <typename T, typename Parse, typename Bad>
T ReadOne(const SettingsStore& settings, const std::string& system, const char* key, T fallback,
          Parse parse, Bad bad, std::string& problem) {
    const std::string stored = settings.GetSetting(system, "Connect", key, "");
    // A blank value counts as not set, so it takes the fallback without a complaint.
    if (TrimSpaces(stored).empty())
        return fallback;
    if (const auto value = parse(stored))
        return *value;
    // Both timeouts share one problem string; the separator keeps the first complaint when the
    // second is refused too.
    if (!problem.empty())
        problem += "; ";
    problem += bad(stored, "\"" + std::string(key) + "\" de " + system);
    return fallback;
}

// Zero is accepted and means no limit. A stored "90000" exceeds 86400, so a Login Timeout falls
// back to 30 and the complaint ends in "usado 30".
int ReadTimeout(const SettingsStore& settings, const std::string& system, const char* key,
                int fallback, std::string& problem) {
    return ReadOne(
        settings, system, key, fallback,
        [](const std::string& text) { return WholeNumberIn(text, 0, kMaxTimeout); },
        [fallback](const std::string& value, const std::string& where) {
            return BadTimeout(value, where, fallback);
        },
        problem);
}

} // namespace

SystemRunSettings ReadSystemRunSettings(const SettingsStore& settings, const std::string& system) {
    SystemRunSettings run;
    SystemRunSettings::Problems& problems = run.problems;
    run.catalogConnections =
        ReadOne(settings, system, "Catalog Connections", 1, ParseCatalogConnections,
                BadCatalogConnections, problems.catalogConnections);
    run.catalogMethod = ReadOne(settings, system, "Catalog Method", CatalogMethod::Auto,
                                ParseCatalogMethod, BadCatalogMethod, problems.catalogMethod);
    run.timeouts.login =
        ReadTimeout(settings, system, "Login Timeout", kDefaultLoginTimeout, problems.timeouts);
    run.timeouts.query =
        ReadTimeout(settings, system, "Query Timeout", kDefaultQueryTimeout, problems.timeouts);
    // Qualifier and owner are taken as stored, with no trimming or check.
    run.tableQualifier = settings.GetSetting(system, "Connect", "Table Qualifier", "");
    run.tableOwner = settings.GetSetting(system, "Connect", "Table Owner", "");
    return run;
}

// The values named here must match the fallbacks passed in ReadSystemRunSettings; the timeout text
// already names its own.
void LogRunSettingsProblems(const SystemRunSettings::Problems& problems) {
    if (!problems.catalogConnections.empty())
        LogWithoutFailing(problems.catalogConnections + "; a leitura usa 1 conexão");
    if (!problems.catalogMethod.empty())
        LogWithoutFailing(problems.catalogMethod + "; a leitura usa auto");
    if (!problems.timeouts.empty())
        LogWithoutFailing(problems.timeouts);
}

} // namespace qdb
