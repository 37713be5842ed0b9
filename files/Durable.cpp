/*
 * Reads a descriptor to its end, writes whole texts and syncs files and folders, handing each
 * failure back as an errno value. Both public writers share one loop that carries on after short
 * writes and interruptions. Writes and syncs ask the fault hook, and a nonzero answer is returned
 * in place of the real outcome.
 */
#include "files/Durable.h"

#include "files/Faults.h"
#include "files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qdb::files {

int readAll(int fd, std::string& text) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // What was read before the error stays appended to text.
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        text.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

// offset < 0: at the descriptor's own offset.
int writeFrom(int fd, std::string_view text, off_t offset, const std::filesystem::path& file) {
    if (const int fault = injectedFault(FaultPoint::Write, file.c_str())) {
        // A disk that fills up takes part of the text first.
        text = text.substr(0, text.size() / 2);
        // A real error while writing the half is returned ahead of the injected one.
        if (offset < 0 ? ::write(fd, text.data(), text.size()) < 0
                       : ::pwrite(fd, text.data(), text.size(), offset) < 0)
            return errno;
        return fault;
    }
    size_t done = 0;
    while (done < text.size()) {
        // After 4096 of 10000 bytes, the next round asks for 5904 more; pwrite needs its offset
        // moved by done, while write advances the descriptor's own.
        const ssize_t n = offset < 0 ? ::write(fd, text.data() + done, text.size() - done)
                                     : ::pwrite(fd, text.data() + done, text.size() - done,
                                                offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int writeAll(int fd, std::string_view text, const std::filesystem::path& file) {
    return writeFrom(fd, text, -1, file);
}

int writeAllAt(int fd, std::string_view text, off_t offset, const std::filesystem::path& file) {
    return writeFrom(fd, text, offset, file);
}

int syncFile(int fd, const std::filesystem::path& file) {
    if (const int fault = injectedFault(FaultPoint::SyncFile, file.c_str()))
        return fault;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int syncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened gives its own errno before the hook is asked.
    if (!fd)
        return errno;
    if (const int fault = injectedFault(FaultPoint::SyncFolder, folder.c_str()))
        return fault;
    // Some file systems cannot sync a folder at all; their names are then as
    // durable as they get.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    // open refuses an empty path, so a bare name's parent must become "." for syncFolder.
    const std::filesystem::path parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace qdb::files
