/*
 * Runs work on a thread of RunThreads and queues the result it returns, as a call, through post.
 * The handle, the thread and the queued call share one Shared block, whose dropped flag, guarded
 * by its mutex, decides whether the result is still wanted.
 */
#include "core/OffWindowThread.h"

#include "core/RunThreads.h"

namespace qdb {

std::unique_ptr<OffWindowThread>
OffWindowThread::StartWork(Post post, std::function<std::function<void()>()> work) {
    auto shared = std::make_shared<Shared>();
    shared->post = std::move(post);
    RunThreads::Start([shared, work = std::move(work)] {
        std::function<void()> handOver = work();
        // Under the lock: the window cannot go while the call is being queued.
        std::lock_guard lock(shared->mutex);
        if (shared->dropped)
            return;
        shared->post([shared, handOver = std::move(handOver)] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->dropped)
                    return;
                shared->dropped = true; // handed over once
            }
            // Called with the mutex released: the callback may destroy the handle, whose Drop
            // locks it again.
            handOver();
        });
    });
    return std::unique_ptr<OffWindowThread>(new OffWindowThread(std::move(shared)));
}

void OffWindowThread::Drop() {
    std::lock_guard lock(shared_->mutex);
    shared_->dropped = true;
}

} // namespace qdb
