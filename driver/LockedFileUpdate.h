// Rewrites a data source file that other programs read and write at the same
// time (files/LockedUpdate, locked by an flock on the file itself), with the
// setup's own messages.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qdb::driver {

// Why the file could not be changed, and what it holds then.
struct FileUpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Locks the file (waiting at most lockWait; a missing one is made empty),
// reads it as it is now, and puts what change gives back in its place with
// the old file's mode and owner (in place where its folder cannot take a new
// file); change gives nullopt to leave it alone.
// Exceptions of change pass through with the file untouched.
void updateLockedFile(const std::string& file,
                      const std::function<std::optional<std::string>(const std::string&)>& change,
                      std::chrono::milliseconds lockWait);

} // namespace qdb::driver
