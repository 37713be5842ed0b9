// Rewrites a file that other programs read and write at the same time: under
// a lock, as a whole, through a temporary file in its folder that is synced
// and renamed over it, so that a reader or a killed writer only ever sees the
// old file or the new one. Mode, owner and a link to the file are kept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qdb::files {

// How the writers of one file take turns, as its other programs expect, and
// what its versions keep.
struct Protocol {
    enum class Lock {
        // flock on "<file>.lock" (made with mode 0600 and left in place): the
        // file itself is replaced, the lock file stays.
        BesideFile,
        // flock on the file itself: no lock file in a folder the writer may not
        // write; a writer that replaced the file while this one waited is
        // followed to the new file.
        FileItself,
    };
    Lock lock = Lock::FileItself;
    std::chrono::milliseconds wait{5000}; // for a lock another writer holds
    std::function<bool()> stop;           // asked while waiting: true gives up at once
    std::optional<mode_t> mode;           // every version's mode; else the old file's
    mode_t newFileMode = 0644;            // a file made anew, without mode
    // Where this user may write the file but not its folder, or may not give a
    // new version the old owner: rewrite it in place (never shortened before
    // the new text stands) instead of failing.
    bool inPlace = false;
};

// The step that failed.
enum class Step {
    OpenLock,        // the lock file, or the file to lock
    Lock,            // flock itself
    LockWaitOver,    // another writer held the lock for all of Protocol::wait
    Stopped,         // Protocol::stop said so while waiting
    Read,            // the file as it is now (EISDIR: a folder; EINVAL: not a file)
    CreateTemporary, // the new version's temporary file
    KeepMode,        // the old mode for the new version
    KeepOwner,       // the old owner for the new version
    MakeRoom,        // space for the new length of a file rewritten in place
    Write,           // the new text
    SyncFile,        // fsync of the new text
    Rename,          // the new version put in place
    SyncFolder,      // fsync of the folder, the new version already in place
};

// What the file holds after a failure.
enum class Left {
    OldFile, // byte for byte as before
    NewFile, // the new text, which a power cut may still take back
    Unknown, // a rewrite in place failed and so did putting the old text back
};

struct Failure {
    Step step;
    int error = 0;              // errno; 0 for LockWaitOver and Stopped
    std::filesystem::path path; // the lock file, the file or its folder: what the step was on
    Left left = Left::OldFile;
};

// Gives the new text for the current one ("" for a missing file), or nullopt
// to leave the file alone. Its exceptions pass through, the file untouched.
using Change = std::function<std::optional<std::string>(const std::string& current)>;

// Locks, reads, changes and rewrites file. A link is followed to the file it
// names, which is the one rewritten. Temporaries that killed writers left
// beside the file are removed under the lock.
[[nodiscard]] std::optional<Failure> updateLocked(const std::filesystem::path& file,
                                                  const Protocol& protocol, const Change& change);

// The infix of the temporaries: "<file>.tmp-XXXXXX".
inline constexpr const char* kTemporaryInfix = ".tmp-";

} // namespace qdb::files
