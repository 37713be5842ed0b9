// While a command reads a source: SIGINT or SIGTERM cancels the source's calls
// in progress (a driver blocked in a read does not wake for a signal), and a
// run that still has not come back a second later is left: leave() is called,
// which says so and ends the process. Nothing has been replaced then: a key
// table replacement under way is waited for instead.
#pragma once

#include "files/UniqueFd.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/settings/SourceTimeouts.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace qdb {
class SettingsStore;
}

namespace qdb::cli {

class StopWatcher {
public:
    StopWatcher(RunControl& control, std::function<void(int signal)> leave);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

private:
    void Watch() noexcept;

    RunControl& control_;
    std::function<void(int)> leave_;
    std::atomic<bool> ending_{false};
    files::UniqueFd endingFd_; // an eventfd, written when the command is done with the watcher
    std::thread thread_;
};

// The source timeouts of system; a stored value that is refused is said in the
// log and, unless quiet (-q), on standard error, and its default used.
SourceTimeouts SourceTimeoutsOf(const SettingsStore& settings, const std::string& system,
                                bool quiet);
// What StopWatcher's leave() does: the stop message, then the exit status of the signal.
[[noreturn]] void LeaveStopped(const std::string& what);
// What the control's onStuck does: says which limit the source overran
// (what: "a atualização", "a verificação" of system), then ends with status.
[[noreturn]] void LeaveStuck(const RunControl& control, const std::string& what,
                             const std::string& system, int status);

// Ends the process at once with status, standard output flushed first; the
// open connections and the key database's transaction, if any, go with it
// (an uncommitted transaction rolls back).
[[noreturn]] void LeaveNow(int status);

} // namespace qdb::cli
