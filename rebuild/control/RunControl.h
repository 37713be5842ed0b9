// What lets a rebuild or a check be stopped from outside its thread: the
// user's cancel, and a watch on the source's calls that cancels one that
// overruns "Login Timeout" or "Query Timeout" where the driver does not keep
// it. The one route of a cancel, whoever asks:
//   the window's "Cancelar" (BackgroundRun::Control), the status window's
//   (SystemsCheck::Cancel), SIGINT or SIGTERM (quibel-keydb's StopWatcher)
//   -> Cancel(): the run stops at its next step (the run on a Scope's thread
//      asks StopRequested and BeginCommit itself)
//   -> CallWatch::CancelAll on a thread of its own -> SQLCancel on each
//      source call in progress.
// Shared by the run's thread and its front end, so it outlives whichever of
// them ends first.
#pragma once

#include "odbc/CallWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qdb {

// For its scope the thread's calls are the key database's, not the source's:
// they wait as the key database does (busy: the wait and its message), never
// cut by the source's limits nor reported as the source's silence; the user's
// cancel still ends them.
struct KeyDatabaseCalls {
    modQODBC::CallWatch::UnlimitedScope unlimited;
};

class RunControl {
public:
    // How long a call may go on past its limit, and past a cancel, before
    // the run is given up on.
    static constexpr std::chrono::milliseconds kGrace{1500};

    // limits: seconds, 0 for none; onStuck is called (from the watch's thread)
    // once, when a call has not returned kGrace after it was cancelled for
    // overrunning its limit.
    explicit RunControl(modQODBC::CallWatch::Limits limits = {},
                        std::function<void()> onStuck = {});
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // What the run's threads report their calls to (CallWatch::ThreadScope).
    modQODBC::CallWatch* Calls() const { return calls_.get(); }

    // For its lifetime this thread runs under control: its source calls are
    // listed in the control's watch, and the run asks the control whether to
    // stop and when it may commit (Current).
    class Scope {
    public:
        explicit Scope(RunControl& control);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        modQODBC::CallWatch::ThreadScope calls_;
        RunControl* previous_;
    };
    // The control of the run on this thread (Scope), nullptr for none.
    static RunControl* Current();

    // The user's cancel, from any thread: stops the run at its next step and
    // cancels the calls in progress (on a thread of its own, as a driver's
    // cancel may wait). False once the new key table is being committed: the
    // run then ends by itself, with the table replaced.
    bool Cancel();
    // The run must stop: cancelled, or given up after an overrun.
    bool StopRequested() const { return cancelled_ || stuck_; }
    // The run's thread, before it commits the new key table: false when it
    // must stop instead. A cancel after it waits for the commit.
    bool BeginCommit();
    // The commit failed (rolled back) and may be tried again.
    void EndCommit();

    // The first call that reached its limit, if any.
    std::optional<modQODBC::CallWatch::Overrun> Overrun() const { return calls_->FirstOverrun(); }

private:
    void Watch();
    // SQLCancel on the calls in progress, off the caller's thread.
    void CancelCallsInBackground(std::optional<std::uint64_t> only);

    std::shared_ptr<modQODBC::CallWatch> calls_;
    std::function<void()> onStuck_;
    std::mutex mutex_; // guards committing_ against a cancel, and the watch's wake-up
    std::condition_variable wake_;
    bool committing_ = false;
    bool ending_ = false;
    bool called_ = false; // a call with a limit was listed while none was
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> stuck_{false};
    std::thread watch_;
};

} // namespace qdb
