// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace qdb::files {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() noexcept { return std::exchange(fd_, -1); }
    // Reports a late write error (NFS) that the destructor would drop: a writer must see it.
    int close() noexcept { return ::close(release()); }

private:
    int fd_;
};

} // namespace qdb::files
