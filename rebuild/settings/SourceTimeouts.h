// How long the source's calls may take: the system's "Login Timeout" and
// "Query Timeout" settings (section "Connect"), in seconds, 0 for no limit;
// read with the run's other settings (rebuild/SystemRunSettings.h).
#pragma once

#include "odbc/Session.h"

namespace qdb {

inline constexpr int kDefaultLoginTimeout = 30;  // a connect over a slow link
inline constexpr int kDefaultQueryTimeout = 300; // one catalogue call of a large schema

using SourceTimeouts = modQODBC::Session::Timeouts;

} // namespace qdb
