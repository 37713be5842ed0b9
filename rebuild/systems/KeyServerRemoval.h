// Removing the key database on a server: what both front ends ask first and
// what they drop, the registered systems' key tables and nothing else (the
// server's database may hold the family's own tables too).
#pragma once

#include "keydb/KeyDatabaseService.h"

#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

// The key tables of the registered systems, each a plain identifier (a name
// that is not one was never written and is never put into SQL).
std::vector<std::string> RegisteredKeyTables(const SettingsStore& settings);

// The question before the removal, naming the server (never its password).
std::string KeyServerRemovalQuestion(const KeyServerOutcome& server);

// Drops RegisteredKeyTables from the server the settings name and clears
// every "PK Connect String" (RemoveKeyServerTables).
KeyServerOutcome RemoveRegisteredKeyTables(SettingsStore& settings);

} // namespace qdb
