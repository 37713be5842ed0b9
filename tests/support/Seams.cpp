/*
 * Stops code under test at a named step, by one of two routes. For a child process, step names
 * arrive over a socket pair and one byte sent back lets the child go on; exportTo is called in the
 * child, closeChildEnd in the parent, and then awaitStep and goOn alternate. Within this process,
 * a hook blocks the first thread that reaches the step until the holder releases it.
 */
#include "tests/support/Seams.h"

#include "files/Seams.h"

#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qdb::test {

ChildSeams::ChildSeams() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    parent_ = ends[0];
    child_ = ends[1];
}

ChildSeams::~ChildSeams() {
    closeChildEnd();
    if (parent_ >= 0)
        ::close(parent_);
}

void ChildSeams::exportTo(const std::string& steps) const {
    // The child's end is inherited across exec; the parent's is not.
    const int inherited = ::dup(child_);
    // dup clears close-on-exec on the copy, so the number exported must be the copy's: child_
    // itself is closed by exec.
    setenv("QDB_SEAMS", steps.c_str(), 1);
    setenv("QDB_SEAM_FD", std::to_string(inherited).c_str(), 1);
}

// While the parent keeps this end open, a child's death brings no end of file, and awaitStep would
// wait out its whole bound. The -1 lets the destructor call this again harmlessly.
void ChildSeams::closeChildEnd() {
    if (child_ >= 0)
        ::close(child_);
    child_ = -1;
}

// Names end in a newline and may arrive split or together: after reading "a\nb\n" this gives "a"
// and keeps "b\n" in pending_ for the next call.
std::string ChildSeams::awaitStep(std::chrono::seconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string step = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return step;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd readable{parent_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(parent_, buffer, sizeof buffer);
        if (n <= 0)
            return ""; // the child ended
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildSeams::goOn() {
    const char go = 1;
    if (::write(parent_, &go, 1) != 1)
        throw std::runtime_error("the stopped child is gone");
}

namespace {
std::mutex holdersMutex;
HeldSeam* holder = nullptr;
} // namespace

HeldSeam::HeldSeam(std::string step) : step_(std::move(step)) {
    const std::lock_guard lock(holdersMutex);
    if (holder)
        throw std::logic_error("one HeldSeam at a time");
    holder = this;
    files::setSeamHook(&HeldSeam::Hook);
}

HeldSeam::~HeldSeam() {
    {
        // Unhooking comes first, so that no further thread can find this object while the held one
        // is being let go.
        const std::lock_guard lock(holdersMutex);
        files::setSeamHook(nullptr);
        holder = nullptr;
    }
    // The held thread lets go of this object before it is gone.
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !inside_; });
}

void HeldSeam::Hook(const char* step) {
    // Under the holders' lock, so that the holder outlives the wait.
    std::unique_lock holders(holdersMutex);
    HeldSeam* const self = holder;
    if (!self || self->step_ != step)
        return;
    // Taken while holdersMutex is still held, and inside_ is set before that is unlocked; the
    // destructor needs holdersMutex first, so it then sees the held thread and waits for it.
    std::unique_lock lock(self->mutex_);
    if (self->reached_)
        return; // only the first arrival is held
    self->reached_ = true;
    self->inside_ = true;
    self->changed_.notify_all();
    holders.unlock();
    // If release() came before the thread arrived, released_ is already true and the thread passes
    // without waiting.
    self->changed_.wait(lock, [self] { return self->released_; });
    self->inside_ = false;
    self->changed_.notify_all();
}

bool HeldSeam::reached() const {
    const std::lock_guard lock(mutex_);
    return reached_;
}

bool HeldSeam::awaitReached(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return reached_; });
}

void HeldSeam::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

} // namespace qdb::test
