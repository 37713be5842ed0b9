// The points where a durable write can fail for want of space or a failing
// disk, and the seam through which tests make a real file system fail there
// (it cannot be made to at will, and no test can make fsync fail).
#pragma once

namespace qdb::files {

enum class FaultPoint {
    MakeRoom,   // space for a file rewritten in place
    Write,      // a file's text
    SyncFile,   // fsync of a file
    Rename,     // a new version put in place
    SyncFolder, // fsync of the folder that holds a new name
};

// Gives the errno to fail the point with, 0 to let it go ahead. path is the
// file or folder the point is on.
using FaultHook = int (*)(FaultPoint point, const char* path);

// For tests; nullptr removes the hook. Not for use while a write is running.
void setFaultHook(FaultHook hook) noexcept;

// The errno the hook gives for the point (0 without a hook).
int injectedFault(FaultPoint point, const char* path) noexcept;

} // namespace qdb::files
