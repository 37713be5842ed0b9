#include "rebuild/RunThreads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qdb::RunThreads {

namespace {
struct Count {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0; // guarded by mutex
};
// Never destroyed: a thread left inside a driver may end after exit began.
Count& count() {
    static Count* const instance = new Count;
    return *instance;
}
} // namespace

void Start(std::function<void()> what) {
    Count& c = count();
    {
        std::lock_guard lock(c.mutex);
        ++c.running;
    }
    std::thread([what = std::move(what), &c]() mutable {
        what();
        what = nullptr; // the last owner of a run may be this thread: it closes here
        std::lock_guard lock(c.mutex);
        --c.running;
        c.ended.notify_all();
    }).detach();
}

bool WaitForAll(std::chrono::milliseconds limit) {
    Count& c = count();
    std::unique_lock lock(c.mutex);
    return c.ended.wait_for(lock, limit, [&c] { return c.running == 0; });
}

} // namespace qdb::RunThreads
