// How a system's rebuild or check reads its source, from the system's section
// "Connect": "Catalog Connections", "Catalog Method", "Login Timeout",
// "Query Timeout", "Table Qualifier" and "Table Owner". A stored value that is
// refused leaves its default in place and says why in problems: each front end
// decides what a problem means there (a usage error, a notice, a log line).
#pragma once

#include "odbc/Session.h"
#include "rebuild/settings/CatalogMethod.h"
#include "rebuild/settings/SourceTimeouts.h"

#include <string>

namespace qdb {

class SettingsStore;

struct SystemRunSettings {
    int catalogConnections = 1;
    CatalogMethod catalogMethod = CatalogMethod::Auto;
    modQODBC::Session::Timeouts timeouts{kDefaultLoginTimeout, kDefaultQueryTimeout};
    std::string tableQualifier;
    std::string tableOwner;
    // Why a stored value was refused, one text a setting ("" when it was not).
    struct Problems {
        std::string catalogConnections;
        std::string catalogMethod;
        std::string timeouts; // either timeout, or both joined by "; "
    } problems;
};
// The stored values of system; none stored (or an empty one) is the default.
SystemRunSettings ReadSystemRunSettings(const SettingsStore& settings, const std::string& system);

// Where the window's runs put the problems: in the log, saying what the run
// uses instead; the run goes on.
void LogRunSettingsProblems(const SystemRunSettings::Problems& problems);

} // namespace qdb
