// Another program holding a file's flock: a child process that has taken it
// by the time the constructor returns, and lets go when told.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace qdb::test {

class LockHolder {
public:
    // The file is made (0600) where it is missing. beforeRelease runs in the
    // child, still holding the lock, when it is told to let go: a writer that
    // puts a new version in place, say.
    explicit LockHolder(const std::filesystem::path& file,
                        std::function<void()> beforeRelease = {});
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Returns once the child has let go (and beforeRelease is done).
    void release();
    pid_t pid() const { return child_; }

private:
    pid_t child_ = -1;
    int tell_ = -1; // closed: let go
};

} // namespace qdb::test
