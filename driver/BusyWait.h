// How a connection waits for another program's lock on the key database file:
// up to its timeout, in short sleeps that a SQLCancel from another thread ends
// at once (the waiting call then fails with HY008, not as busy).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qdb::driver {

class BusyWait {
public:
    // Makes this the wait of db, with the given timeout; db must close first.
    void install(sqlite3* db, int timeoutSeconds);
    // A call starts: a cancel that came before it no longer applies.
    void arm() noexcept;
    // From any thread: ends the wait in progress, if any.
    void cancel() noexcept;
    // On the calling thread: its last wait was ended by a cancel.
    static bool cancelledOnThisThread() noexcept;

private:
    static int onBusy(void* self, int count) noexcept;

    std::chrono::milliseconds timeout_{0};
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_; // guards cancelled_ for the sleeper's wake-up
    std::condition_variable wake_;
    bool cancelled_ = false;
};

} // namespace qdb::driver
