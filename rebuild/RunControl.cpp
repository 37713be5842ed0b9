/*
 * Stops a run through two atomic flags: Cancel sets one, and the watch thread sets the other when
 * a cancelled call stays late. One mutex orders Cancel against BeginReplacement, so whichever
 * takes it first decides whether the replacement starts. EndReplacement lets cancels through
 * again.
 */
#include "rebuild/RunControl.h"
#include "rebuild/RunThreads.h"

namespace qdb {

using modQODBC::CallWatch;

RunControl::RunControl(CallWatch::Limits limits, std::function<void()> onStuck)
    : calls_(std::make_shared<CallWatch>()), onStuck_(std::move(onStuck)) {
    calls_->SetLimits(limits);
    // With both limits at 0 no thread starts, which is why the destructor tests joinable().
    if (limits.login > 0 || limits.query > 0)
        watch_ = std::thread(&RunControl::Watch, this);
}

RunControl::~RunControl() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (watch_.joinable())
        watch_.join();
}

bool RunControl::Cancel() {
    {
        std::lock_guard lock(mutex_);
        if (replacing_)
            return false;
        cancelled_ = true;
    }
    CancelCallsInBackground(std::nullopt);
    return true;
}

bool RunControl::BeginReplacement() {
    std::lock_guard lock(mutex_);
    if (StopRequested())
        return false;
    replacing_ = true;
    return true;
}

void RunControl::EndReplacement() {
    std::lock_guard lock(mutex_);
    replacing_ = false;
}

void RunControl::CancelCallsInBackground(std::optional<std::uint64_t> only) {
    // The thread holds the watch itself: it may outlive this object.
    RunThreads::Start([calls = calls_, only] {
        if (only)
            calls->Cancel(*only);
        else
            calls->CancelAll();
    });
}

void RunControl::Watch() {
    std::optional<std::uint64_t> cancelled; // the overrunning call, once cancelled
    CallWatch::Clock::time_point cancelledAt;
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        if (ending_ || stuck_)
            break;
        // The mutex is released while calls are checked and onStuck_ runs, so Cancel and
        // BeginReplacement are not held up and the callback may itself call Cancel.
        lock.unlock();
        const auto late = calls_->PastLimit(std::chrono::milliseconds(500));
        if (late && !cancelled) {
            cancelled = late->id;
            cancelledAt = CallWatch::Clock::now();
            // Cancels by id, so other calls go on. If this same call is still late more than 1,500
            // ms after cancelledAt, the next branch gives up.
            CancelCallsInBackground(late->id);
        } else if (late && late->id == *cancelled &&
                   CallWatch::Clock::now() - cancelledAt > kGrace) {
            stuck_ = true;
            if (onStuck_)
                onStuck_();
        } else if (late && late->id != *cancelled) {
            cancelled = late->id; // another call overran after the first came back
            cancelledAt = CallWatch::Clock::now();
            CancelCallsInBackground(late->id);
        }
        lock.lock();
    }
}

} // namespace qdb
