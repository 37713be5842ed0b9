// Real folders for the chooser's tests, and a way to meet an unreadable one
// even when the tests run as root (who reads everything).
#pragma once

#include "tests/support/TestSandbox.h"

#include <filesystem>
#include <string>
#include <sys/fsuid.h>
#include <unistd.h>

namespace qdb::test {

// While alive, file access is checked as user "nobody" on this thread: a root
// whose file-system uid is not 0 loses its power to read anything.
class AsUnprivileged {
public:
    AsUnprivileged() {
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~AsUnprivileged() {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;
};

// A folder that anyone may pass through (the sandbox itself is private).
inline std::filesystem::path PublicDir(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path root = TestSandbox::instance().root();
    fs::permissions(root, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const fs::path dir = TestSandbox::instance().makeDir(name);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    return dir;
}

// A folder inside parent that nobody but root can list.
inline std::filesystem::path LockedDir(const std::filesystem::path& parent) {
    namespace fs = std::filesystem;
    const fs::path dir = parent / "locked";
    fs::create_directories(dir / "inside");
    fs::permissions(dir, fs::perms::none);
    return dir;
}

} // namespace qdb::test
