// The locked rewrite of a shared file: a failure at each point where a disk
// can fail leaves the old file (or says the new one stands), a rewrite in
// place never cuts what stands, a held lock is given up in time, and links,
// mode and owner are kept.
#include "files/LockedUpdate.h"
#include "files/Faults.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qdb::files;
using qdb::test::LockHolder;
using qdb::test::readFile;
using qdb::test::writeFile;

namespace {

// Serves as both the user and the group number for the child process.
constexpr uid_t kNobody = 65534;

// The one point the test fails, with the error it fails with.
FaultPoint failAt = FaultPoint::Write;
// The errno value failOnce hands back at the chosen point.
int failWith = 0;
int failures = 0; // how many more times; the rest go ahead

// The hook given to setFaultHook. With failures at 1, the first visit to failAt returns failWith
// and the second returns 0, while visits to other points return 0 and use nothing up.
int failOnce(FaultPoint point, const char*) {
    if (point != failAt || failures == 0)
        return 0;
    --failures;
    return failWith;
}

// The temporaries left in folder.
std::vector<std::string> temporaries(const fs::path& folder) {
    // Looks only at the folder itself, not below it, so a test with files in two folders has to
    // ask for each.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(kTemporaryInfix) != std::string::npos)
            left.push_back(entry.path().filename().string());
    return left;
}

// The short wait keeps the held-lock test quick; fields not set here keep their defaults.
Protocol protocolFor(Protocol::Lock lock) {
    Protocol protocol;
    protocol.lock = lock;
    protocol.wait = std::chrono::milliseconds(300);
    return protocol;
}

// The text is captured by value, so the change can outlive the argument. It ignores the old text
// it is given.
Change replaceWith(const std::string& text) {
    return [text](const std::string&) { return std::optional<std::string>(text); };
}

const char* nameOf(Protocol::Lock lock) {
    return lock == Protocol::Lock::BesideFile ? "lock beside the file" : "lock on the file";
}

// Gives each test its own folder with one file in it. The old text is 5001 bytes, so that new
// texts can be clearly longer or shorter.
class LockedUpdate : public testing::Test {
protected:
    fs::path folder;
    fs::path file;
    const std::string oldText = std::string(5000, 'o') + "\n";

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qdb-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "shared.ini";
        writeFile(file, oldText);
    }
    void TearDown() override {
        // The hook is global and would otherwise stay set for the next test when an assertion ends
        // this one early.
        setFaultHook(nullptr);
        // A folder left read-only could not be emptied, so the owner's rights come back before the
        // removal.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
};

TEST_F(LockedUpdate, AFailureAtEachPointLeavesTheOldFileOrSaysTheNewOneStands) {
    struct Case {
        FaultPoint point;
        int error;
        Step step;
        Left left;
    };
    // The folder is synced after the rename, so in the last case the new text already stands
    // although a failure is reported.
    const Case cases[] = {
        {FaultPoint::Write, ENOSPC, Step::Write, Left::OldFile},
        {FaultPoint::SyncFile, EIO, Step::SyncFile, Left::OldFile},
        {FaultPoint::Rename, EIO, Step::Rename, Left::OldFile},
        {FaultPoint::SyncFolder, EIO, Step::SyncFolder, Left::NewFile},
    };
    const std::string newText = "novo\n";
    for (const auto lock : {Protocol::Lock::BesideFile, Protocol::Lock::FileItself})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(lock)) + ", step " + std::to_string(int(c.step)));
            // Each round ends with "depois" in the file, so the old text has to be put back first.
            writeFile(file, oldText);
            failAt = c.point;
            failWith = c.error;
            failures = 1;
            setFaultHook(failOnce);
            const auto failure = updateLocked(file, protocolFor(lock), replaceWith(newText));
            // Taken out before the assertions, so that the follow-up change below runs without
            // faults.
            setFaultHook(nullptr);
            // updateLocked returns a value only when it fails; an empty result means the change
            // was made.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->step, c.step);
            EXPECT_EQ(failure->error, c.error);
            EXPECT_EQ(failure->left, c.left);
            EXPECT_EQ(readFile(file), c.left == Left::OldFile ? oldText : newText);
            EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
            // The next change goes through.
            EXPECT_FALSE(updateLocked(file, protocolFor(lock), replaceWith("depois\n")));
            EXPECT_EQ(readFile(file), "depois\n");
        }
}

// Runs body as a user who may write the file but not its folder (root: as
// nobody, the file handed over; others: the folder made read-only). Gives
// the child's wait status.
template <typename Body>
int asWriterOfTheFileOnly(const fs::path& folder, const fs::path& file, Body body) {
    if (geteuid() == 0) {
        // Permission bits do not stop root, so the child has to become another user. That user may
        // list and enter the folder, but not create or rename anything in it.
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        EXPECT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // A child process is needed because root cannot be taken back once given up, and because
    // limits set by the body must not reach the test itself.
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: after setuid the process no longer has the right to change its
        // groups. Status 90 marks a failed switch, apart from the codes the bodies return.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(90);
        // _exit ends the child without running the test program's exit handlers or flushing its
        // copied output buffers. A failed expectation in the child would not reach the parent, so
        // the body reports through its number.
        _exit(body());
    }
    // Starts at -1 so that a failed waitpid cannot pass for a child that ended with 0.
    int status = -1;
    waitpid(child, &status, 0);
    // The next case writes and checks in this folder again, so the owner's rights are restored
    // here.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    return status;
}

TEST_F(LockedUpdate, InPlaceNothingIsCutBeforeTheNewTextStands) {
    struct Case {
        const char* what;
        std::string newText;
        FaultPoint point;
        int error; // 0: no fault
        Step step;
    };
    // Against the old 5001 bytes, these are 9001 and 6 bytes: one has to grow the file, the other
    // has to cut it.
    const std::string longer = std::string(9000, 'n') + "\n", shorter = "curto\n";
    const std::vector<Case> cases = {
        {"longer", longer, FaultPoint::Write, 0, Step::Write},
        {"shorter", shorter, FaultPoint::Write, 0, Step::Write},
        {"longer, no room", longer, FaultPoint::MakeRoom, ENOSPC, Step::MakeRoom},
        {"longer, disk full while writing", longer, FaultPoint::Write, ENOSPC, Step::Write},
        {"shorter, disk fails while writing", shorter, FaultPoint::Write, EIO, Step::Write},
        {"longer, fsync fails", longer, FaultPoint::SyncFile, EIO, Step::SyncFile},
        {"shorter, fsync fails", shorter, FaultPoint::SyncFile, EIO, Step::SyncFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, oldText);
        // The inode number is noted because a replacement by rename would give the name another
        // inode, while a rewrite in place keeps it.
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        failAt = c.point;
        failWith = c.error;
        // With 0 failures the hook lets everything through, so the point and step in the two
        // faultless cases have no effect.
        failures = c.error ? 1 : 0;
        setFaultHook(failOnce);
        // The child gets a copy of the hook and its counters at the fork. Its count-down is not
        // seen here, which is why the parent sets failures for each case.
        const int status = asWriterOfTheFileOnly(folder, file, [&] {
            Protocol protocol = protocolFor(Protocol::Lock::FileItself);
            protocol.inPlace = true;
            const auto failure = updateLocked(file, protocol, replaceWith(c.newText));
            // The codes tell the outcomes apart: 10 is a failure where none was due, 11 a missing
            // failure, 12 a failure with the wrong step, error or state of the file.
            if (!c.error)
                return failure ? 10 : 0;
            if (!failure)
                return 11;
            return failure->step == c.step && failure->error == c.error &&
                           failure->left == Left::OldFile
                       ? 0
                       : 12;
        });
        setFaultHook(nullptr);
        // This is the raw wait status, which is 0 only for a normal exit with code 0. A child
        // returning 10 shows up as 2560, that is 10 times 256.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(file), c.error ? oldText : c.newText);
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino); // in place
        EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
    }
}

// A real limit, not a seam: the kernel would cut the write there.
TEST_F(LockedUpdate, InPlaceAFileSizeLimitFailsTheChangeWithTheOldTextWhole) {
    // The texts are 9001 and 3001 bytes. The limits come out as min(9001, 5001) - 1000 = 4001 and
    // min(3001, 5001) - 1000 = 2001.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"longer than the old text", std::string(9000, 'n') + "\n"},
        {"shorter than the old text", std::string(3000, 'c') + "\n"},
    };
    for (const auto& [what, newText] : cases) {
        SCOPED_TRACE(what);
        writeFile(file, oldText);
        // Below the new text, and below the old one too where the new is shorter.
        const rlim_t limit = std::min(newText.size(), oldText.size()) - 1000;
        const int status = asWriterOfTheFileOnly(folder, file, [&] {
            rlimit small{limit, limit};
            // Going past this limit also raises SIGXFSZ, which kills a process by default. The
            // limit holds in the child only.
            setrlimit(RLIMIT_FSIZE, &small);
            Protocol protocol = protocolFor(Protocol::Lock::FileItself);
            protocol.inPlace = true;
            const auto failure = updateLocked(file, protocol, replaceWith(newText));
            // The change must be refused while making room, before any old text is touched, even
            // where the new text is shorter than the old.
            return failure && failure->step == Step::MakeRoom && failure->error == EFBIG &&
                           failure->left == Left::OldFile
                       ? 0
                       : 13;
        });
        // Checked apart from the exit code, so that a child killed by the signal is told from one
        // that returned 13.
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(readFile(file), oldText);
    }
}

TEST_F(LockedUpdate, AHeldLockIsGivenUpAfterTheWaitOrAtOnceOnAStop) {
    using Clock = std::chrono::steady_clock;
    for (const auto lock : {Protocol::Lock::BesideFile, Protocol::Lock::FileItself}) {
        SCOPED_TRACE(nameOf(lock));
        // The lock is taken on a different path for each kind, and the failure must name that same
        // path.
        const fs::path lockPath =
            lock == Protocol::Lock::BesideFile ? fs::path(file.string() + ".lock") : file;
        LockHolder other(lockPath);

        Protocol protocol = protocolFor(lock);
        // A steady clock is not moved by changes to the system time, so the measured wait holds.
        auto start = Clock::now();
        auto failure = updateLocked(file, protocol, replaceWith("novo\n"));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Step::LockWaitOver);
        EXPECT_EQ(failure->path, lockPath);
        EXPECT_GE(Clock::now() - start, protocol.wait);

        // A stop asked on the wait's third look ends it: well before the wait would.
        protocol.wait = std::chrono::seconds(30);
        int looks = 0;
        // The first two calls answer false and the third true. The long wait then shows that the
        // stop, not the timeout, ended the attempt: it must be over within 15 of the 30 seconds.
        protocol.stop = [&] { return ++looks >= 3; };
        start = Clock::now();
        failure = updateLocked(file, protocol, replaceWith("novo\n"));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Step::Stopped);
        EXPECT_LT(Clock::now() - start, protocol.wait / 2);
        EXPECT_EQ(readFile(file), oldText);

        other.release();
        // The stop function is still set and would answer true at its next call, yet the change
        // goes through once the lock is free.
        EXPECT_FALSE(updateLocked(file, protocol, replaceWith("novo\n")));
        EXPECT_EQ(readFile(file), "novo\n");
        // Puts the old text back for the round with the other kind of lock.
        writeFile(file, oldText);
    }
}

TEST_F(LockedUpdate, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
    const fs::path elsewhere = folder / "real";
    fs::create_directory(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> arrange; // file becomes a link
        fs::path target;
    };
    // The relative link is resolved from the folder it lies in, so it names the same file as the
    // absolute chain of two links.
    const std::vector<Case> cases = {
        {"a relative link", [&] { fs::create_symlink("real/shared.ini", file); },
         elsewhere / "shared.ini"},
        {"a link to a link",
         [&] {
             fs::create_symlink(elsewhere / "shared.ini", elsewhere / "middle.ini");
             fs::create_symlink(elsewhere / "middle.ini", file);
         },
         elsewhere / "shared.ini"},
    };
    for (const auto lock : {Protocol::Lock::BesideFile, Protocol::Lock::FileItself})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(lock)) + ", " + c.what);
            // Removing a link takes away the link and not its target, and a missing path is no
            // error, so the first round passes here too.
            for (const fs::path& path : {file, elsewhere / "middle.ini", elsewhere / "shared.ini"})
                fs::remove(path);
            writeFile(c.target, oldText);
            // Sets a mode by hand so that the check below can tell a kept mode from one given to a
            // new file.
            ASSERT_EQ(chmod(c.target.c_str(), 0640), 0);
            c.arrange();
            ASSERT_FALSE(updateLocked(file, protocolFor(lock), replaceWith("novo\n")));
            // A rename onto the link's own name would have put a plain file in its place.
            EXPECT_TRUE(fs::is_symlink(file));
            EXPECT_EQ(readFile(c.target), "novo\n");
            struct stat info {};
            ASSERT_EQ(stat(c.target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            // A temporary could be left beside the link or beside its target, so both folders are
            // looked at.
            EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
            EXPECT_EQ(temporaries(elsewhere), std::vector<std::string>{});
        }
}

TEST_F(LockedUpdate, TheModeIsTheProtocolsOrTheOldFiles) {
    // With no mode in the protocol, the replaced file must take over this one.
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    Protocol protocol = protocolFor(Protocol::Lock::BesideFile);
    ASSERT_FALSE(updateLocked(file, protocol, replaceWith("um\n")));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);

    // A mode in the protocol wins over the old file's 0664, and the lock file beside it must have
    // it too.
    protocol.mode = 0600;
    ASSERT_FALSE(updateLocked(file, protocol, replaceWith("dois\n")));
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((file.string() + ".lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A file made anew gets newFileMode, whatever the umask.
    fs::remove(file);
    // With mode still set, newFileMode would not be what is tested.
    protocol.mode.reset();
    protocol.newFileMode = 0640;
    // This umask would cut 0640 down to 0600 if the mode were only passed at creation. It holds
    // for the whole process, so the old one is put back after the change.
    const mode_t umaskBefore = umask(0077);
    ASSERT_FALSE(updateLocked(file, protocol, replaceWith("tres\n")));
    umask(umaskBefore);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(file), "tres\n");
}

} // namespace
