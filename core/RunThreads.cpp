#include "core/RunThreads.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace qdb::RunThreads {

namespace {
// Each thread is owned here and joined once it has ended: by the next Start,
// or by WaitForAll.
struct Threads {
    struct Entry {
        std::thread thread;
        bool ended = false;
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::list<Entry> entries; // guarded by mutex
    int running = 0;          // guarded by mutex

    void JoinEnded() {
        entries.remove_if([](Entry& entry) {
            if (!entry.ended)
                return false;
            entry.thread.join(); // its last step was to say so: it returns at once
            return true;
        });
    }
};
// Never destroyed: a thread left inside a driver may end after exit began.
Threads& threads() {
    static Threads* const instance = new Threads;
    return *instance;
}
// At exit, the threads that have ended (or end within a moment) are joined;
// one still inside a driver is left running, as exit cannot wait for it.
struct JoinAtExit {
    ~JoinAtExit() { WaitForAll(std::chrono::seconds(1)); }
};
} // namespace

void Start(std::function<void()> what) {
    static const JoinAtExit joinAtExit;
    Threads& t = threads();
    std::lock_guard lock(t.mutex);
    t.JoinEnded();
    Threads::Entry& entry = t.entries.emplace_back();
    ++t.running;
    // Started under the lock: the thread marks its entry only once it is filled in.
    entry.thread = std::thread([what = std::move(what), &t, &entry]() mutable {
        what();
        what = nullptr; // the last owner of a run may be this thread: it closes here
        std::lock_guard lock(t.mutex);
        entry.ended = true;
        --t.running;
        t.ended.notify_all();
    });
}

bool WaitForAll(std::chrono::milliseconds limit) {
    Threads& t = threads();
    std::unique_lock lock(t.mutex);
    const bool all = t.ended.wait_for(lock, limit, [&t] { return t.running == 0; });
    t.JoinEnded();
    return all;
}

} // namespace qdb::RunThreads
