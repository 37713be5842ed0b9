#include "driver/LockedFileUpdate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace qdb::driver {

namespace {

constexpr const char* kTempInfix = ".tmp-";

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // close() reports a late write error (NFS): the caller must see it.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& file, const std::string& what, int error) {
    throw FileUpdateError("cannot change \"" + file + "\": " + what + " (" + std::strerror(error) + ")");
}

// The lock is a flock on the file itself: the kernel drops the lock of a
// writer that dies, so no stale lock is ever left, and no lock file is needed
// in a folder this user may not write. A writer that replaced the file while
// this one waited leaves the lock on the old file: then lock the new one.
class LockedFile {
public:
    LockedFile(const std::string& file, std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            fd_.reset(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
            if (fd_.get() < 0)
                fail(file, "cannot open it", errno);
            while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    fail(file, "cannot lock it", errno);
                if (std::chrono::steady_clock::now() >= deadline)
                    throw FileUpdateError("cannot change \"" + file + "\": another program has been changing it for " +
                                          std::to_string(wait.count() / 1000) + " s; try again when it is done");
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
            }
            struct stat now {};
            if (::fstat(fd_.get(), &info_) != 0)
                fail(file, "cannot read it", errno);
            if (::stat(file.c_str(), &now) == 0 && now.st_ino == info_.st_ino && now.st_dev == info_.st_dev)
                return;
        }
    }
    // Closing the descriptor releases the lock.
    int fd() const { return fd_.get(); }
    const struct stat& info() const { return info_; }

private:
    UniqueFd fd_;
    struct stat info_ {};
};

std::string readAll(const LockedFile& locked, const std::string& file) {
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(locked.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(file, "cannot read it", errno);
        if (n == 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Temporary files of writers that died before their rename. Only the holder
// of the lock makes one, so under the lock every one found is stale.
void removeStaleTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + kTempInfix;
    std::error_code error;
    // increment(error), not ++: a folder that cannot be read to the end only
    // leaves a temporary behind, it does not fail the change.
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
}

void writeAll(int fd, const std::string& text, const std::string& file) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(file, "cannot write its new version", errno);
        done += static_cast<size_t>(n);
    }
}

// Gives false, having changed nothing, when this user may not create files
// in the file's folder, or may not give a new one the old file's owner.
bool replace(const std::string& file, const std::string& text, const struct stat& old) {
    std::string temp = file + kTempInfix + "XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0 && (errno == EACCES || errno == EPERM))
        return false;
    if (fd.get() < 0)
        fail(file, "cannot create a temporary file in its folder", errno);
    try {
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
            fail(file, "cannot give its new version the old mode", errno);
        struct stat mine {};
        if (::fstat(fd.get(), &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // A file another user owns, that this one may write (a shared
            // group): a new version would change hands, so it is rewritten in place.
            if (errno == EPERM) {
                fd.close();
                ::unlink(temp.c_str());
                return false;
            }
            fail(file, "cannot give its new version the old owner", errno);
        }
        writeAll(fd.get(), text, file);
        if (::fsync(fd.get()) != 0 || fd.close() != 0)
            fail(file, "cannot write its new version", errno);
        if (::rename(temp.c_str(), file.c_str()) != 0)
            fail(file, "cannot put its new version in place", errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is done; syncing the folder makes it survive a power cut too.
    UniqueFd dir(::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

// For a user who may write the file but not its folder: in place, as
// unixODBC's own writer does, though under the same lock as every other
// change. Only here can a kill in the middle leave the file cut.
void rewriteInPlace(const std::string& file, const std::string& text) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(file, "cannot write it", errno);
    writeAll(fd.get(), text, file);
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(fd.get()) != 0 || fd.close() != 0)
        fail(file, "cannot write it", errno);
}

// A link to the file stays a link: the file it names is the one replaced.
std::string resolved(const std::string& file) {
    char real[PATH_MAX];
    return ::realpath(file.c_str(), real) ? std::string(real) : file;
}

} // namespace

void updateLockedFile(const std::string& path,
                      const std::function<std::optional<std::string>(const std::string&)>& change,
                      std::chrono::milliseconds lockWait) {
    const std::string file = resolved(path);
    LockedFile locked(file, lockWait);
    removeStaleTemporaries(file);
    const std::string current = readAll(locked, file);
    std::optional<std::string> text = change(current);
    if (!text || *text == current)
        return;
    if (!replace(file, *text, locked.info()))
        rewriteInPlace(file, *text);
}

} // namespace qdb::driver
