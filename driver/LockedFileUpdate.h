// Rewrites a configuration file that other programs read and write at the same
// time: under a lock, as a whole, through a temporary file renamed over it, so
// that a reader or a killed writer only ever leaves the old file or the new one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qdb::driver {

// Why the file could not be changed; the file is then as it was.
struct FileUpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Locks the file (waiting at most lockWait; a missing one is made empty),
// reads it as it is now, and puts what change gives back in its place with
// the old file's mode and owner; change gives nullopt to leave it alone.
// Exceptions of change pass through with the file untouched.
void updateLockedFile(const std::string& file,
                      const std::function<std::optional<std::string>(const std::string&)>& change,
                      std::chrono::milliseconds lockWait);

} // namespace qdb::driver
