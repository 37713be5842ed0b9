#include "rebuild/SourceTimeouts.h"

#include "core/SettingsStore.h"
#include "core/Text.h"

#include <charconv>

namespace qdb {

namespace {

constexpr int kMaxTimeout = 86400; // a day: more is a typing error

// One setting: whole seconds from 0 to kMaxTimeout, blanks around them allowed.
int ReadOne(const SettingsStore& settings, const std::string& system, const char* key, int fallback,
            std::string& problem) {
    const std::string stored = settings.GetSetting(system, "Connect", key, "");
    const std::string digits = TrimSpaces(stored);
    if (digits.empty())
        return fallback;
    int value = -1;
    const char* end = digits.data() + digits.size();
    const bool number = digits.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const auto [stop, error] = std::from_chars(digits.data(), end, value);
        if (error != std::errc() || stop != end)
            value = -1;
    }
    if (value >= 0 && value <= kMaxTimeout)
        return value;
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
