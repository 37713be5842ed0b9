// Reads and writes whose every result is checked: each gives 0 or the errno
// that stopped it, so that a full disk or a failed fsync is never lost.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qdb::files {

// Appends what is left to read from fd to text.
int readAll(int fd, std::string& text);

// The whole of text at fd's offset, or at offset when it is given.
int writeAll(int fd, std::string_view text, const std::filesystem::path& file);
int writeAllAt(int fd, std::string_view text, off_t offset, const std::filesystem::path& file);

int syncFile(int fd, const std::filesystem::path& file);

// A new, renamed or removed name in folder survives a power cut only once the
// folder itself is synced.
int syncFolder(const std::filesystem::path& folder);

// The folder of file, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

} // namespace qdb::files
