/*
 * Lists a folder's visible subfolders and ancestors, tells which mount point a path lies on, and
 * gives the home and program folders. OpenFolder makes the path absolute, checks it with stat,
 * then has ListSubfolders read and sort the names; failures come back as an FsError inside the
 * result. The mount functions work on a list of roots passed in, such as the one MountedVolumes
 * builds. Paths carry no trailing slash, except those of HomeDirectory and ProgramDirectory, which
 * end in one.
 */
#include "create/Folders.h"

#include <QCoreApplication>
#include <QStorageInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace qdb::folders {

namespace {

// Only the code is merged into kPathNotFound; the message still tells ENOENT from ENOTDIR.
FsError ErrorOf(int error) {
    // A missing path, or a file where a folder was expected, is "path not found".
    const bool notFound = error == ENOENT || error == ENOTDIR;
    return FsError{notFound ? kPathNotFound : error, std::strerror(error)};
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// stat follows links, so a link to a folder counts as one and a dangling link does not.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Case-insensitive order, as file choosers sort; ties broken by exact bytes so
// the order never depends on the locale. Each name is folded once, not at
// every comparison: folders of tens of thousands of names sort quickly.
void SortNames(std::vector<std::string>& names) {
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names)
        keyed.emplace_back(QString::fromStdString(name).toCaseFolded(), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

// One pass of readdir: d_type tells folders apart without a stat per entry, so
// a folder of thousands of subfolders costs one read; only links and file
// systems without d_type are looked up.
std::optional<FsError> ListSubfolders(const std::string& folder, std::vector<std::string>& names) {
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return ErrorOf(errno);
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return ErrorOf(errno);
            break;
        }
        // Copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') // ".", ".." and hidden folders
            continue;
        const bool isFolder =
            entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        IsFolder(Child(folder, name)));
        if (isFolder)
            names.push_back(name);
    }
    SortNames(names);
    return std::nullopt;
}

// The character after the mount must be a slash: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The
// root already ends in its slash, so it needs its own case.
bool Holds(const std::string& mount, const std::string& path) {
    if (mount == "/")
        return !path.empty() && path[0] == '/';
    return path == mount ||
           (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 &&
            path[mount.size()] == '/');
}

} // namespace

std::string AbsolutePath(const std::string& text) {
    if (text.empty())
        return {};
    std::error_code ignored;
    fs::path path = fs::path(text).is_absolute() ? fs::path(text) : fs::absolute(text, ignored);
    // Dots are resolved in the text alone, without the disk: "/a/link/.." becomes "/a" wherever
    // the link leads. The loop below then drops a trailing slash but keeps "/" itself.
    std::string clean = path.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

OpenResult OpenFolder(const std::string& text) {
    OpenResult result;
    const std::string path = AbsolutePath(text);
    if (path.empty()) {
        result.error = ErrorOf(ENOENT);
        return result;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.error = ErrorOf(errno);
        return result;
    }
    if (!S_ISDIR(info.st_mode)) {
        result.error = ErrorOf(ENOTDIR);
        return result;
    }
    // A read that fails midway may leave names behind, so they are cleared: a result with an error
    // holds no partial listing.
    if (auto error = ListSubfolders(path, result.listing.subfolders)) {
        result.error = error;
        result.listing.subfolders.clear();
        return result;
    }
    result.listing.path = path;
    // "/a/b" has the ancestors "/", "/a" and "/a/b".
    result.listing.ancestors.push_back("/");
    // For "/a/b" the first search stops at 2 and adds "/a"; the next finds no slash, adds the
    // whole path and ends. A trailing slash would add the last folder twice, which AbsolutePath
    // prevents. "/" skips the loop.
    for (std::size_t slash = 1; path != "/"; ++slash) {
        slash = path.find('/', slash);
        result.listing.ancestors.push_back(path.substr(0, slash));
        if (slash == std::string::npos)
            break;
    }
    return result;
}

std::string MountPointHolding(const std::string& path, const std::vector<std::string>& mounts) {
    std::error_code error;
    // Links are resolved first, since a link may lead to another mount. canonical fails for a path
    // that does not exist, and the textual form is used instead.
    fs::path resolved = fs::canonical(path, error);
    const std::string where = error ? AbsolutePath(path) : resolved.string();
    std::string best;
    // The longest match wins, as mounts nest: with "/" and "/home", "/home/x" lies on "/home".
    // Without a match the result is empty.
    for (const std::string& mount : mounts)
        if (Holds(mount, where) && mount.size() > best.size())
            best = mount;
    return best;
}

std::vector<std::string> MountedVolumes() {
    std::vector<std::string> roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        std::string root = volume.rootPath().toStdString();
        // Several mounts can share one root path; it is listed once.
        if (!root.empty() && std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::string DriveCurrentDirectory(const std::string& mount,
                                  const std::vector<std::string>& mounts) {
    std::error_code error;
    const std::string current = fs::current_path(error).string();
    // The current folder counts only for the innermost mount holding it: from "/home/x", with
    // "/home" mounted, asking for "/" gives "/".
    if (!error && MountPointHolding(current, mounts) == mount)
        return current;
    return mount;
}

std::string HomeDirectory() {
    std::string dir;
    // A HOME that is unset or relative is passed over for the password file; if that gives nothing
    // either, the result is "/".
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        dir = home;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        dir = entry->pw_dir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ProgramDirectory() {
    std::string dir;
    // Qt knows the program's folder only once an application object exists; before that, the
    // kernel's link to the running executable gives it. If the link cannot be read, the result is
    // "/".
    if (QCoreApplication::instance()) {
        dir = QCoreApplication::applicationDirPath().toStdString();
    } else {
        std::error_code error;
        dir = fs::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace qdb::folders
