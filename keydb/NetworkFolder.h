// Whether a folder is on a network file system, where SQLite's locks cannot
// be trusted: the key database file there is said to need the server setting.
#pragma once

#include <string>

namespace qdb {

// "nfs", "smb", "cifs", "fuse" or "9p" for a folder on such a file system;
// "" for a local one, or one that could not be looked at.
std::string NetworkFileSystemOf(const std::string& dir);

// The notice for a key database file in such a folder; "" for a local one.
std::string NetworkFolderNotice(const std::string& dir);

} // namespace qdb
