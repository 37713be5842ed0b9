// What the create dialog's directory chooser needs of the file system, without
// widgets: turning a typed text into a folder, listing a folder the way the
// directory list shows it, and finding the mounted file system that holds a path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qdb::folders {

// Error number for a path that does not exist (or is not a folder); every
// other failure carries its errno and the system's text for it.
inline constexpr int kPathNotFound = 76;

struct FsError {
    int number = 0;
    std::string description;
};

// A folder as the directory list shows it: the folder itself and its
// ancestors (root first, the folder last), then its subfolders by name.
struct Listing {
    std::string path;                    // absolute, clean, no final "/" (except "/")
    std::vector<std::string> ancestors;  // full paths: "/", "/home", ..., path
    std::vector<std::string> subfolders; // names only
};

struct OpenResult {
    std::optional<FsError> error; // set when the text names no folder that can be listed
    Listing listing;              // valid when error is empty
};

// Absolute, clean form of a typed path (relative texts are taken against the
// process's current directory, where a file created with them would land).
// An empty text stays empty.
std::string AbsolutePath(const std::string& text);

// The folder named by text (untrimmed: "a " is not "a"), listed. Hidden
// (dot) subfolders are left out, as file choosers do by default; symbolic
// links to folders count as folders.
OpenResult OpenFolder(const std::string& text);

// Of the mount points given, the one that holds path (the longest that is a
// whole-component prefix of the path with symbolic links resolved), or ""
// when none does.
std::string MountPointHolding(const std::string& path, const std::vector<std::string>& mounts);

// The mounted file systems a user can choose, by root path.
std::vector<std::string> MountedVolumes();

// The folder a drive opens on: the process's current directory when that
// mount holds it, otherwise the mount point itself.
std::string DriveCurrentDirectory(const std::string& mount, const std::vector<std::string>& mounts);

// The directory of the running executable, ending in "/".
std::string ProgramDirectory();

// The user's home folder ($HOME, else the password database's), ending in "/".
std::string HomeDirectory();

} // namespace qdb::folders
