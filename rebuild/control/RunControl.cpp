#include "rebuild/control/RunControl.h"
#include "core/RunThreads.h"

namespace qdb {

using modQODBC::CallWatch;

namespace {
thread_local RunControl* current = nullptr;
} // namespace

RunControl::Scope::Scope(RunControl& control) : calls_(control.Calls()), previous_(current) {
    current = &control;
}

RunControl::Scope::~Scope() { current = previous_; }

RunControl* RunControl::Current() { return current; }

RunControl::RunControl(CallWatch::Limits limits, std::function<void()> onStuck)
    : calls_(std::make_shared<CallWatch>()), onStuck_(std::move(onStuck)) {
    calls_->SetLimits(limits);
    if (limits.login > 0 || limits.query > 0) {
        calls_->SetOnCall([this] {
            {
                std::lock_guard lock(mutex_);
                called_ = true;
            }
            wake_.notify_all();
        });
        watch_ = std::thread(&RunControl::Watch, this);
    }
}

RunControl::~RunControl() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (watch_.joinable())
        watch_.join();
    // The watch outlives this object (a run left to end by itself, a cancel's thread).
    calls_->SetOnCall(nullptr);
}

bool RunControl::Cancel() {
    {
        std::lock_guard lock(mutex_);
        if (committing_)
            return false;
        cancelled_ = true;
    }
    CancelCallsInBackground(std::nullopt);
    return true;
}

bool RunControl::BeginCommit() {
    std::lock_guard lock(mutex_);
    if (StopRequested())
        return false;
    committing_ = true;
    return true;
}

void RunControl::EndCommit() {
    std::lock_guard lock(mutex_);
    committing_ = false;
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

// Sleeps until the first call in progress overruns, the grace of a cancelled
// one ends, or a call starts that would overrun sooner: never on a tick.
void RunControl::Watch() {
    // A driver that keeps the limit itself is given this long to do so.
    constexpr auto kDriverGrace = std::chrono::milliseconds(500);
    std::uint64_t cancelled = 0; // the overrunning call, once cancelled (ids start at 1)
    CallWatch::Clock::time_point cancelledAt;
    std::unique_lock lock(mutex_);
    while (!ending_ && !stuck_) {
        called_ = false;
        // Without mutex_: the watch calls back under its own lock, which takes mutex_.
        lock.unlock();
        const auto next = cancelled != 0 ? std::optional(cancelledAt + kGrace)
                                         : calls_->NextPastLimit(kDriverGrace);
        lock.lock();
        if (next)
            wake_.wait_until(lock, *next, [this] { return ending_ || called_; });
        else
            wake_.wait(lock, [this] { return ending_ || called_; });
        if (ending_)
            break;
        lock.unlock();
        const auto late = calls_->PastLimit(kDriverGrace);
        if (!late) {
            cancelled = 0; // the cancelled call came back
        } else if (late->id != cancelled) {
            cancelled = late->id; // the first to overrun, or another after it came back
            cancelledAt = CallWatch::Clock::now();
            CancelCallsInBackground(late->id);
        } else if (CallWatch::Clock::now() - cancelledAt >= kGrace) {
            stuck_ = true;
            if (onStuck_)
                onStuck_();
        }
        lock.lock();
    }
}

} // namespace qdb
