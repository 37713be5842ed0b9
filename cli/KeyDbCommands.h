// quibel-keydb's commands: parse the command line, run one command, give the
// exit status (0 done, 1 the operation failed and the message says why,
// 2 a usage error; check: 0 current, 1 drift, 3 missing, 4 unreadable).
#pragma once

#include "core/HelpLanguage.h"

namespace qdb::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// status: no key database file where the settings say it is.
inline constexpr int kExitNoKeyDatabase = 3;
// check's own: the key table differs (drift) is kExitFailed's 1.
inline constexpr int kExitDrift = 1;
inline constexpr int kExitMissing = 3;    // the key database or the key table
inline constexpr int kExitUnreadable = 4; // the source or the key database

// English only for the English manual page (quibel-keydb-english-help).
int RunKeyDb(int argc, char** argv, HelpLanguage help = HelpLanguage::Portuguese);

} // namespace qdb::cli
