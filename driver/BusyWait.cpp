#include "driver/BusyWait.h"

#include "files/Seams.h"

namespace qdb::driver {

namespace {
// In the static TLS block, as a library loaded at start would have it: a
// driver's dynamic TLS (dlopen's default) is freed and reused with the stacks
// of finished threads, which LeakSanitizer's scan of a process with a thread
// left in a driver at exit could not follow.
[[gnu::tls_model("initial-exec")]] thread_local bool waitCancelled = false;
} // namespace

void BusyWait::install(sqlite3* db, int timeoutSeconds) {
    timeout_ = std::chrono::seconds(timeoutSeconds);
    sqlite3_busy_handler(db, &BusyWait::onBusy, this);
}

void BusyWait::arm() noexcept {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
    waitCancelled = false;
}

void BusyWait::cancel() noexcept {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

bool BusyWait::cancelledOnThisThread() noexcept { return waitCancelled; }

// SQLite asks again after each sleep (count 0 on the first ask of a wait);
// 0 ends the wait with SQLITE_BUSY.
int BusyWait::onBusy(void* self, int count) noexcept {
    auto& wait = *static_cast<BusyWait*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        wait.started_ = now;
        files::reachSeam("driver.busy");
    }
    const auto left = wait.started_ + wait.timeout_ - now;
    std::unique_lock lock(wait.mutex_);
    // Short sleeps, 0.1 ms doubling to 2 ms: the other program's lock is looked
    // for again after each, and a turn handed on at once (another rebuild's
    // commit, when several systems run at once) is taken at once too.
    const auto pause = std::chrono::microseconds(count < 5 ? 100L << count : 2000L);
    if (!wait.cancelled_ && left > std::chrono::steady_clock::duration::zero())
        wait.wake_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, pause),
                            [&] { return wait.cancelled_; });
    if (wait.cancelled_) {
        waitCancelled = true;
        return 0;
    }
    return std::chrono::steady_clock::now() < wait.started_ + wait.timeout_ ? 1 : 0;
}

} // namespace qdb::driver
