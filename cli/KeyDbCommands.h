// quibel-keydb's commands: parse the command line, run one command, give the
// exit status (0 done, 1 the operation failed and the message says why,
// 2 a usage error).
#pragma once

#include <string>
#include <vector>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// status: no key database file where the settings say it is.
inline constexpr int kExitNoKeyDatabase = 3;

int RunKeyDb(int argc, char** argv);

// Keys whose values may hold a password ("Connect String", "PK Connect String").
bool IsConnectStringKey(const std::string& key);

} // namespace qdb::cli
