// Work that may wait on a server, done on a thread of its own (RunThreads,
// so that exit lets it end) instead of the window's, which keeps repainting
// and taking input meanwhile. Its result, a value, is handed back through
// post, a queued call on the window's thread; an exception of the work comes
// back as the result's failure, never across the thread. The window holds the
// handle while it waits: once the handle is gone (or dropped) nothing more
// reaches the window, and the work ends by itself.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qdb {

class OffWindowThread {
public:
    // Runs a function on the window's thread later (a queued call); called from the work's thread.
    using Post = std::function<void(std::function<void()>)>;

    template <class Result>
    static std::unique_ptr<OffWindowThread>
    Start(Post post, std::function<Result()> work,
          std::function<void(Result result, std::exception_ptr failure)> done) {
        return StartWork(
            std::move(post),
            [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
                try {
                    return [done, result = work()]() mutable { done(std::move(result), nullptr); };
                } catch (...) {
                    return [done, failure = std::current_exception()] { done(Result{}, failure); };
                }
            });
    }

    ~OffWindowThread() { Drop(); }
    OffWindowThread(const OffWindowThread&) = delete;
    OffWindowThread& operator=(const OffWindowThread&) = delete;

    // Called on the window's thread: the result, whenever it comes, is not handed over.
    void Drop();

private:
    struct Shared {
        std::mutex mutex;
        bool dropped = false; // guarded by mutex
        Post post;
    };
    explicit OffWindowThread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // work runs on the thread; what it returns is called on the window's thread.
    static std::unique_ptr<OffWindowThread> StartWork(Post post,
                                                      std::function<std::function<void()>()> work);

    std::shared_ptr<Shared> shared_;
};

} // namespace qdb
