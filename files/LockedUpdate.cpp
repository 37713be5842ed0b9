#include "files/LockedUpdate.h"

#include "files/Durable.h"
#include "files/Faults.h"
#include "files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qdb::files {

namespace {

// The file a chain of links ends at; a loop is left for open to report.
fs::path followLinks(fs::path file) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error)))
            return file;
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            return file;
        file = target.is_absolute() ? target : folderOf(file) / target;
    }
    return file;
}

// What changes each time another writer puts a new version in place.
struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    explicit Version(const fs::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) {
            device = info.st_dev;
            inode = info.st_ino;
            size = info.st_size;
            modified = info.st_mtim;
        }
    }
    bool operator==(const Version& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The wait is bounded by how long the lock is held without the file changing:
// writers that take turns keep it busy for longer, but each makes progress.
std::optional<Failure> waitForLock(int fd, const fs::path& lockPath, const fs::path& file,
                                   const Protocol& protocol) {
    auto deadline = Clock::now() + protocol.wait;
    std::optional<Version> seen;
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Failure{Step::Lock, errno, lockPath};
        if (protocol.stop && protocol.stop())
            return Failure{Step::Stopped, 0, lockPath};
        const Version now(file);
        if (seen && !(*seen == now))
            deadline = Clock::now() + protocol.wait;
        seen = now;
        if (Clock::now() >= deadline)
            return Failure{Step::LockWaitOver, 0, lockPath};
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(2)); // a turn handed on at once
    }
    return std::nullopt;
}

// The file as it stands under the lock.
struct Locked {
    UniqueFd lock;                   // closing it lets the lock go
    fs::path file;                   // links followed
    std::optional<struct stat> info; // nullopt: no file yet
    std::string text;
};

std::optional<Failure> readOpened(int fd, Locked& locked) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Failure{Step::Read, errno, locked.file};
    if (!S_ISREG(info.st_mode))
        return Failure{Step::Read, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, locked.file};
    locked.info = info;
    if (const int error = readAll(fd, locked.text))
        return Failure{Step::Read, error, locked.file};
    return std::nullopt;
}

std::optional<Failure> lockBesideFile(const fs::path& file, const Protocol& protocol,
                                      Locked& locked) {
    const fs::path lockPath = file.string() + ".lock";
    locked.lock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!locked.lock)
        return Failure{Step::OpenLock, errno, lockPath};
    locked.file = followLinks(file);
    if (auto failure = waitForLock(locked.lock.get(), lockPath, locked.file, protocol))
        return failure;
    locked.file = followLinks(file);
    UniqueFd fd(::open(locked.file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? std::nullopt
                               : std::optional<Failure>(Failure{Step::Read, errno, locked.file});
    return readOpened(fd.get(), locked);
}

std::optional<Failure> lockFileItself(const fs::path& file, const Protocol& protocol,
                                      Locked& locked) {
    for (;;) {
        locked.file = followLinks(file);
        locked.lock.reset(
            ::open(locked.file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, protocol.newFileMode));
        if (!locked.lock)
            return Failure{Step::OpenLock, errno, locked.file};
        if (auto failure = waitForLock(locked.lock.get(), locked.file, locked.file, protocol))
            return failure;
        struct stat held {};
        struct stat now {};
        if (::fstat(locked.lock.get(), &held) != 0)
            return Failure{Step::Read, errno, locked.file};
        // Replaced while this writer waited: the lock is on a file no longer there.
        if (::stat(locked.file.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev)
            return readOpened(locked.lock.get(), locked);
    }
}

// Temporaries of writers that died before their rename. Only the holder of
// the lock makes one, so under the lock every one found is stale.
void removeStaleTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + kTemporaryInfix;
    std::error_code error;
    // increment(error), not ++: a folder that cannot be read to the end only
    // leaves a temporary behind, it does not fail the change.
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
}

// Unlinks a temporary that was not put in place.
class Temporary {
public:
    explicit Temporary(std::string path) : path_(std::move(path)) {}
    ~Temporary() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// A new version that could not be made here, where rewriting in place may do.
struct InPlaceInstead {};

std::variant<std::monostate, Failure, InPlaceInstead>
replaceWhole(const Locked& locked, const std::string& text, const Protocol& protocol) {
    const fs::path& file = locked.file;
    std::string pattern = file.string() + kTemporaryInfix + "XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) {
        if ((errno == EACCES || errno == EPERM) && protocol.inPlace && locked.info)
            return InPlaceInstead{};
        return Failure{Step::CreateTemporary, errno, file};
    }
    Temporary temporary(pattern);
    const mode_t mode =
        protocol.mode.value_or(locked.info ? locked.info->st_mode & 07777 : protocol.newFileMode);
    if (::fchmod(fd.get(), mode) != 0)
        return Failure{Step::KeepMode, errno, file};
    struct stat mine {};
    if (locked.info && ::fstat(fd.get(), &mine) == 0 &&
        (mine.st_uid != locked.info->st_uid || mine.st_gid != locked.info->st_gid) &&
        ::fchown(fd.get(), locked.info->st_uid, locked.info->st_gid) != 0) {
        // A file of another user that this one may write (a shared group):
        // a new version would change hands.
        if (errno == EPERM && protocol.inPlace)
            return InPlaceInstead{};
        return Failure{Step::KeepOwner, errno, file};
    }
    if (const int error = writeAll(fd.get(), text, temporary.path()))
        return Failure{Step::Write, error, file};
    if (const int error = syncFile(fd.get(), temporary.path()))
        return Failure{Step::SyncFile, error, file};
    if (fd.close() != 0)
        return Failure{Step::Write, errno, file};
    if (const int fault = injectedFault(FaultPoint::Rename, file.c_str()))
        return Failure{Step::Rename, fault, file};
    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        return Failure{Step::Rename, errno, file};
    temporary.keep();
    if (const int error = syncFolder(folderOf(file)))
        return Failure{Step::SyncFolder, error, folderOf(file), Left::NewFile};
    return std::monostate{};
}

// Space for length bytes, taken before a byte of the file changes: a full
// disk or a file size limit then fails the change with the old text whole.
int makeRoom(int fd, off_t length, off_t oldLength, const fs::path& file) {
    if (const int fault = injectedFault(FaultPoint::MakeRoom, file.c_str()))
        return fault;
    // Both texts must fit: putting the old one back must not fail either.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(std::max(length, oldLength)) > limit.rlim_cur)
        return EFBIG;
    if (length <= oldLength)
        return 0;
    // Reserved past the end, the size unchanged until the text is written.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    return ::posix_fallocate(fd, 0, length);
}

// What a failed makeRoom took: posix_fallocate may have grown the file past
// the old text (with zeros) before it failed.
bool giveBackRoom(int fd, off_t oldLength) {
    struct stat now {};
    return ::ftruncate(fd, oldLength) == 0 || (::fstat(fd, &now) == 0 && now.st_size == oldLength);
}

bool putBack(const fs::path& file, const std::string& old) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && writeAllAt(fd.get(), old, 0, file) == 0 &&
           ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 &&
           syncFile(fd.get(), file) == 0 && fd.close() == 0;
}

// For a user who may write the file but not its folder. Nothing of the old
// text is cut before the whole new one stands; on a failure the old text is
// put back.
std::optional<Failure> rewriteInPlace(const Locked& locked, const std::string& text) {
    const fs::path& file = locked.file;
    const auto length = static_cast<off_t>(text.size());
    const auto oldLength = static_cast<off_t>(locked.text.size());
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd)
        return Failure{Step::Write, errno, file};
    if (const int error = makeRoom(fd.get(), length, oldLength, file))
        return Failure{Step::MakeRoom, error, file,
                       giveBackRoom(fd.get(), oldLength) ? Left::OldFile : Left::Unknown};
    Step step = Step::Write;
    int error = writeAllAt(fd.get(), text, 0, file);
    if (!error && length < oldLength && ::ftruncate(fd.get(), length) != 0)
        error = errno;
    if (!error) {
        step = Step::SyncFile;
        error = syncFile(fd.get(), file);
    }
    if (!error && fd.close() != 0) {
        step = Step::Write;
        error = errno;
    }
    if (!error)
        return std::nullopt;
    fd.reset();
    return Failure{step, error, file, putBack(file, locked.text) ? Left::OldFile : Left::Unknown};
}

} // namespace

std::optional<Failure> updateLocked(const fs::path& file, const Protocol& protocol,
                                    const Change& change) {
    Locked locked;
    if (auto failure = protocol.lock == Protocol::Lock::BesideFile
                           ? lockBesideFile(file, protocol, locked)
                           : lockFileItself(file, protocol, locked))
        return failure;
    removeStaleTemporaries(locked.file);
    const std::optional<std::string> text = change(locked.text);
    if (!text || (locked.info && *text == locked.text))
        return std::nullopt;
    auto outcome = replaceWhole(locked, *text, protocol);
    if (auto* failure = std::get_if<Failure>(&outcome))
        return *failure;
    if (std::holds_alternative<InPlaceInstead>(outcome))
        return rewriteInPlace(locked, *text);
    return std::nullopt;
}

} // namespace qdb::files
