/*
 * Forks a child that takes the file's flock and keeps it until told to let go. One pipe brings
 * back a byte once the lock is held. Closing the other ends the child's read, and the child then
 * exits, which drops the lock.
 */
#include "tests/support/LockHolder.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qdb::test {

LockHolder::LockHolder(const std::filesystem::path& file, std::function<void()> beforeRelease) {
    int held[2], tell[2];
    if (pipe2(held, O_CLOEXEC) != 0 || pipe2(tell, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the lock holder");
    child_ = fork();
    if (child_ < 0)
        throw std::runtime_error("cannot start the lock holder");
    if (child_ == 0) {
        close(held[0]);
        // Were the child to keep this write end, its own read below would never see the pipe end.
        close(tell[1]);
        const int fd = open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        const char ready = 'x';
        if (write(held[1], &ready, 1) != 1)
            _exit(1);
        char ignored;
        while (read(tell[0], &ignored, 1) > 0) {
        }
        if (beforeRelease)
            beforeRelease();
        _exit(0);
    }
    close(held[1]);
    close(tell[0]);
    tell_ = tell[1];
    char ready = 0;
    const bool holds = read(held[0], &ready, 1) == 1;
    close(held[0]);
    if (!holds) {
        // A constructor that throws runs no destructor, so the child is reaped here.
        release();
        throw std::runtime_error("the lock holder could not lock " + file.string());
    }
}

LockHolder::~LockHolder() { release(); }

// Closes before waiting, since the child leaves its read only then; the -1 values make a second
// call do nothing.
void LockHolder::release() {
    if (tell_ >= 0)
        close(tell_);
    tell_ = -1;
    if (child_ > 0)
        waitpid(child_, nullptr, 0);
    child_ = -1;
}

} // namespace qdb::test
