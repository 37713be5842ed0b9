// The settings file: parsing that keeps every line, and writes that other
// programs writing at the same time cannot lose or half-see.
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "files/Durable.h"
#include "files/LockedUpdate.h"
#include "files/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace qdb {

namespace {

constexpr std::chrono::seconds kLockWait{5};

std::string ErrnoText(int error) { return std::strerror(error); }

// what: "ler o arquivo de configurações" and the like; the path follows it.
[[noreturn]] void FailFile(const std::string& what, const fs::path& path, int error) {
    throw SettingsError("Não foi possível " + what + " " + path.string() + ": " + ErrnoText(error) +
                        ".");
}

constexpr const char* kRead = "ler o arquivo de configurações";
constexpr const char* kWrite = "gravar o arquivo de configurações";

// Why a write did not happen, and what the file holds after it.
std::string FailureText(const files::Failure& failure) {
    using files::Step;
    const std::string path = failure.path.string();
    const std::string why = ErrnoText(failure.error);
    switch (failure.step) {
    case Step::OpenLock:
    case Step::Lock:
        return "Não foi possível bloquear o arquivo de configurações com " + path + ": " + why +
               ".";
    case Step::LockWaitOver:
        return "Não foi possível gravar o arquivo de configurações: outro programa o mantém "
               "bloqueado (" +
               path + ") há " + std::to_string(kLockWait.count()) +
               " s; tente de novo quando ele terminar.";
    case Step::Stopped:
        return "Não foi possível gravar o arquivo de configurações: a espera pelo bloqueio (" +
               path + "), mantido por outro programa, foi interrompida.";
    case Step::Read:
        return "Não foi possível " + std::string(kRead) + " " + path + ": " + why + ".";
    case Step::CreateTemporary:
        return "Não foi possível criar a cópia temporária do arquivo de configurações " + path +
               ": " + why + ".";
    case Step::SyncFolder:
        return "O arquivo de configurações foi gravado, mas a pasta " + path +
               " não pôde ser sincronizada (" + why +
               "): a alteração pode se perder numa queda de energia.";
    case Step::KeepMode:
    case Step::KeepOwner:
    case Step::MakeRoom:
    case Step::Write:
    case Step::SyncFile:
    case Step::Rename:
        break;
    }
    return "Não foi possível " + std::string(kWrite) + " " + path + ": " + why + "." +
           (failure.left == files::Left::OldFile
                ? " O arquivo ficou como estava."
                : " O arquivo pode ter ficado incompleto: confira-o.");
}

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
    files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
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
    if (const int error = files::readAll(fd.get(), text))
        FailFile(kRead, file, error);
    return std::pair{std::move(text), FileStamp(info)};
}

void MakeOwnerOnlyDirs(const fs::path& dir) {
    if (dir.empty() || fs::exists(dir))
        return;
    MakeOwnerOnlyDirs(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        FailFile("criar a pasta de configurações", dir, errno);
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

// Reads, changes and rewrites the file under "<file>.lock", as the family's
// programs do. change gives false when it changed nothing; the file is then
// left alone.
void SettingsStore::Update(const std::function<bool(SettingsDocument&)>& change,
                           const std::function<bool()>& stopWaiting) {
    MakeOwnerOnlyDirs(file_.parent_path());
    files::Protocol protocol;
    protocol.lock = files::Protocol::Lock::BesideFile;
    protocol.wait = kLockWait;
    protocol.stop = stopWaiting;
    protocol.mode = 0600; // it holds connect strings, passwords among them
    protocol.newFileMode = 0600;
    // Readers take no lock: a rewrite in place would show them half a file.
    protocol.inPlace = false;
    const auto failure = files::updateLocked(
        file_, protocol, [&](const std::string& text) -> std::optional<std::string> {
            SettingsDocument doc = SettingsDocument::Parse(text, file_);
            if (!change(doc))
                return std::nullopt;
            std::string newText = doc.Text();
            SettingsDocument::Parse(newText,
                                    file_); // never write what this store could not read back
            return newText;
        });
    if (failure)
        throw SettingsError(FailureText(*failure));
}

std::string SettingsStore::GetSetting(const std::string& application, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
    const auto doc = Current();
    const std::string* value = doc->Find(application, section, key);
    return value ? *value : defaultValue;
}

void SettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value,
                                const std::function<bool()>& stopWaiting) {
    if (!SettingsDocument::CanHold(application, section, key))
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar o nome [" + application + "\\" + section + "] " +
                            key + ".");
    if (value.find('\0') != std::string::npos)
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar um valor com o byte NUL (" + key + ").");
    Update([&](SettingsDocument& doc) { return doc.Set(application, section, key, value); },
           stopWaiting);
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
