// How long the source's calls may take: the system's "Login Timeout" and
// "Query Timeout" settings (section "Connect"), in seconds, 0 for no limit.
#pragma once

#include <string>

namespace qdb {

class SettingsStore;

inline constexpr int kDefaultLoginTimeout = 30;  // a connect over a slow link
inline constexpr int kDefaultQueryTimeout = 300; // one catalogue call of a large schema

struct SourceTimeouts {
    int login = kDefaultLoginTimeout;
    int query = kDefaultQueryTimeout;
    std::string problem; // why a stored value was refused (its default is then used)
};
// The stored values of system; none stored (or an empty one) is the default.
SourceTimeouts ReadSourceTimeouts(const SettingsStore& settings, const std::string& system);

} // namespace qdb
