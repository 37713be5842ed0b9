/*
 * Reads both limits through one helper that falls back to a default instead of failing, and lets
 * both reads add their complaints to the same problem text.
 */
#include "rebuild/SourceTimeouts.h"

#include "core/SettingsStore.h"
#include "core/Text.h"

namespace qdb {

namespace {

constexpr int kMaxTimeout = 86400; // a day: more is a typing error

// One setting: whole seconds from 0 to kMaxTimeout, blanks around them allowed.
int ReadOne(const SettingsStore& settings, const std::string& system, const char* key, int fallback,
            std::string& problem) {
    // A missing setting and a blank one look alike here: both give the fallback without a
    // complaint.
    const std::string stored = settings.GetSetting(system, "Connect", key, "");
    if (TrimSpaces(stored).empty())
        return fallback;
    // The test is whether a number was found, so a stored 0 is returned as 0.
    if (const auto value = WholeNumberIn(stored, 0, kMaxTimeout))
        return *value;
    // With both settings refused, the two complaints stand joined by "; ", login's first.
    if (!problem.empty())
        problem += "; ";
    problem += "o tempo de espera deve ser um inteiro de 0 a " + std::to_string(kMaxTimeout) +
               " segundos (\"" + key + "\" de " + system + ": \"" + stored + "\"); usado " +
               std::to_string(fallback);
    return fallback;
}

} // namespace

SourceTimeouts ReadSourceTimeouts(const SettingsStore& settings, const std::string& system) {
    SourceTimeouts timeouts;
    timeouts.login =
        ReadOne(settings, system, "Login Timeout", kDefaultLoginTimeout, timeouts.problem);
    timeouts.query =
        ReadOne(settings, system, "Query Timeout", kDefaultQueryTimeout, timeouts.problem);
    return timeouts;
}

} // namespace qdb
