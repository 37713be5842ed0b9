// The settings file: parsing that keeps every line, and writes that other
// programs writing at the same time cannot lose or half-see.
#include "core/SettingsStore.h"
#include "core/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace qdb {

namespace {

constexpr const char* kTempInfix = ".tmp-";

// ---- files -----------------------------------------------------------------

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // close() reports a late write error (NFS): the caller must see it.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::string ErrnoText(int error) { return std::strerror(error); }

// what: "ler o arquivo de configurações" and the like; the path follows it.
[[noreturn]] void FailFile(const std::string& what, const fs::path& path, int error) {
    throw SettingsError("Não foi possível " + what + " " + path.string() + ": " + ErrnoText(error) +
                        ".");
}

constexpr const char* kRead = "ler o arquivo de configurações";
constexpr const char* kWrite = "gravar o arquivo de configurações";

// What tells one state of the file from another without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    explicit FileStamp(const struct stat& info)
        : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim),
          changed(info.st_ctim) {}
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               Same(modified, other.modified) && Same(changed, other.changed);
    }
    static bool Same(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

// A change made after a read carries a time no earlier than the clock at the
// read, cut to the file system's step: whole seconds (FAT: two) where the
// times show no fraction, at most 10 ms elsewhere (exFAT). Until the file's
// times are older than a step and the clock's tick, a change may leave them
// as they were, so the file is read again.
bool Settled(const FileStamp& stamp, const timespec& now) {
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
    const long long margin = wholeSeconds ? 2'000'000'000LL : 50'000'000LL;
    auto nanos = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    return nanos(stamp.modified) + margin < nanos(now) &&
           nanos(stamp.changed) + margin < nanos(now);
}

// The file's text and its stamp, taken before reading; nullopt when it does not exist.
std::optional<std::pair<std::string, FileStamp>> ReadFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        FailFile(kRead, file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        FailFile(kRead, file, errno);
    if (!S_ISREG(info.st_mode))
        FailFile(kRead, file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailFile(kRead, file, errno);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::pair{std::move(text), FileStamp(info)};
}

void MakeOwnerOnlyDirs(const fs::path& dir) {
    if (dir.empty() || fs::exists(dir))
        return;
    MakeOwnerOnlyDirs(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        FailFile("criar a pasta de configurações", dir, errno);
}

// Holds the store's lock file locked for as long as it lives.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file)
        : path_(file.string() + ".lock"),
          fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_.get() < 0)
            FailFile("bloquear o arquivo de configurações com", path_, errno);
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                FailFile("bloquear o arquivo de configurações com", path_, errno);
        }
    }
    // Closing the descriptor releases the lock.

private:
    fs::path path_;
    UniqueFd fd_;
};

// Temporary files of writers that died before their rename. Only a writer
// holding the lock has one, so under the lock every one found is stale.
void RemoveStaleTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + kTempInfix;
    std::error_code error;
    // increment(error), not ++: a folder that cannot be read to the end only
    // leaves a temporary behind, it does not fail the write.
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void WriteAll(int fd, const std::string& text, const fs::path& temp) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailFile(kWrite, temp, errno);
        }
        done += static_cast<size_t>(n);
    }
}

void Replace(const fs::path& file, const std::string& text) {
    std::string pattern = file.string() + kTempInfix + "XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC)); // created 0600
    if (fd.get() < 0)
        FailFile("criar a cópia temporária do arquivo de configurações", file, errno);
    const fs::path temp = pattern;
    try {
        if (::fchmod(fd.get(), 0600) != 0)
            FailFile(kWrite, temp, errno);
        WriteAll(fd.get(), text, temp);
        if (::fsync(fd.get()) != 0)
            FailFile(kWrite, temp, errno);
        if (fd.close() != 0)
            FailFile(kWrite, temp, errno);
        if (::rename(temp.c_str(), file.c_str()) != 0)
            FailFile(kWrite, file, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is done; syncing the folder only makes it survive a power cut.
    UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace

struct SettingsStore::Snapshot {
    FileStamp stamp;
    bool settled; // old enough when read that any later change shows in the stamp
    std::string text;
    std::shared_ptr<const SettingsDocument> doc;
};

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

fs::path SettingsStore::defaultPath() {
    return XdgBaseDir("XDG_CONFIG_HOME", ".config") / "sorvane" / "settings.ini";
}

SettingsStore& SettingsStore::instance() {
    static SettingsStore store(defaultPath());
    return store;
}

// The file as it is now: the last one parsed while its stamp still matches,
// else read (and parsed unless the text is the same).
std::shared_ptr<const SettingsDocument> SettingsStore::Current() const {
    static const auto empty = std::make_shared<const SettingsDocument>();
    timespec now{}; // before the stat: a later change gets a later time
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat info {};
    const bool exists = ::stat(file_.c_str(), &info) == 0;
    if (!exists && errno == ENOENT)
        return empty;
    std::lock_guard lock(snapshotMutex_);
    if (exists && snapshot_ && snapshot_->settled && snapshot_->stamp == FileStamp(info))
        return snapshot_->doc;
    auto read = ReadFile(file_);
    if (!read) {
        snapshot_.reset();
        return empty;
    }
    auto& [text, stamp] = *read;
    auto doc = snapshot_ && snapshot_->text == text
                   ? snapshot_->doc
                   : std::make_shared<const SettingsDocument>(SettingsDocument::Parse(text, file_));
    snapshot_ = std::make_shared<const Snapshot>(
        Snapshot{stamp, Settled(stamp, now), std::move(text), doc});
    return doc;
}

// Reads, changes and rewrites the file under the lock. change gives false
// when it changed nothing; the file is then left alone.
void SettingsStore::Update(const std::function<bool(SettingsDocument&)>& change) {
    MakeOwnerOnlyDirs(file_.parent_path());
    WriteLock lock(file_);
    auto read = ReadFile(file_);
    SettingsDocument doc = read ? SettingsDocument::Parse(read->first, file_) : SettingsDocument{};
    if (!change(doc))
        return;
    const std::string newText = doc.Text();
    SettingsDocument::Parse(newText, file_); // never write what this store could not read back
    RemoveStaleTemporaries(file_);
    Replace(file_, newText);
}

std::string SettingsStore::GetSetting(const std::string& application, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
    const auto doc = Current();
    const std::string* value = doc->Find(application, section, key);
    return value ? *value : defaultValue;
}

void SettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value) {
    if (!SettingsDocument::CanHold(application, section, key))
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar o nome [" + application + "\\" + section + "] " +
                            key + ".");
    Update([&](SettingsDocument& doc) { return doc.Set(application, section, key, value); });
}

void SettingsStore::DeleteSetting(const std::string& application, const std::string& section,
                                  const std::string& key) {
    Update([&](SettingsDocument& doc) { return doc.Delete(application, section, key); });
}

std::optional<std::vector<std::string>> SettingsStore::ListSystems() const {
    return Current()->Systems();
}

void SettingsStore::AddSystem(const std::string& name) {
    if (!SettingsDocument::CanHoldSystem(name))
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar um nome de sistema com quebra de linha.");
    Update([&](SettingsDocument& doc) { return doc.AddSystem(name); });
}

void SettingsStore::RemoveSystem(const std::string& name) {
    Update([&](SettingsDocument& doc) { return doc.RemoveSystem(name); });
}

} // namespace qdb
