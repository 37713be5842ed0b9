// How the window's runs (a rebuild, a check) read a system's source: its
// "Catalog Connections", "Catalog Method" and timeouts. A bad stored value is
// no reason to refuse the run: its default is used, and a line goes to the log.
#pragma once

#include "odbc/Session.h"
#include "rebuild/CatalogMethod.h"

#include <string>

namespace qdb {

class SettingsStore;

struct SystemRunSettings {
    int catalogConnections = 1;
    CatalogMethod catalogMethod = CatalogMethod::Auto;
    modQODBC::Session::Timeouts timeouts;
};
SystemRunSettings ReadSystemRunSettings(SettingsStore& settings, const std::string& system);

} // namespace qdb
