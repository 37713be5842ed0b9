// The settings file: exact values, names without regard to case, kept lines,
// several writers, interrupted writes, and files it must not touch.
#include "core/SettingsStore.h"
#include "files/Faults.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using qdb::SettingsError;
using qdb::SettingsStore;
using qdb::test::readFile;
using qdb::test::writeFile;
using testing::HasSubstr;

namespace {

// Drives a settings store against a real file in the test sandbox and checks both the exact text
// on disk and what a store reads back. The store is built before the settings folder is removed,
// so each test begins with no file and the store has to cope with that. Forked children act as
// rival programs or as writers that die. A child shares only the disk and pipes with its parent,
// so its outcome comes back as a wait status. The helpers that rewrite a file in place or put its
// times back imitate programs that bypass the store.
class AppSettingsStore : public testing::Test {
protected:
    fs::path file = qdb::test::TestSandbox::instance().settingsFile();
    SettingsStore store{file};

    // Removes the whole folder, so lock and temporary files of an earlier test go too. The
    // error_code overload keeps a failure here from throwing.
    void SetUp() override {
        std::error_code ignored;
        fs::remove_all(file.parent_path(), ignored);
    }

    int Mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits, so the result compares
        // directly with 0600 or 0700. stat follows links, so a link gives the mode of its target.
        return info.st_mode & 07777;
    }

    // Runs body in a child process; gives its wait status.
    template <typename Body> int InChild(Body body) {
        // The child works on a copy of the fixture: what body changes in memory is lost to the
        // parent. Only an exception or an _exit of its own reports trouble; a failed EXPECT inside
        // body would leave the code at 0.
        pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                body();
            } catch (...) {
                code = 3;
            }
            // _exit skips static destructors and stdio flushing, so the child neither runs the
            // parent's cleanup nor prints its buffered output twice, and never returns into the
            // test runner.
            _exit(code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // This is the raw status: take it apart with WIFEXITED, WEXITSTATUS or WIFSIGNALED.
        // Comparing it with 0 works only for a normal exit with code 0.
        return status;
    }
};

TEST_F(AppSettingsStore, EveryValueRoundTripsExactly) {
    // The position of a value is its key, and the text checks below rely on it: K5 is the path and
    // K9 the two-line value. Add new values at the end.
    const std::vector<std::string> values = {
        "",
        "  blanks around  ",
        "   ",
        "a=b=c",
        "x;y ; z",
        "C:\\Dados\\",
        "trailing\\",
        "[not a section]",
        "Negócios ção ✓",
        "line1\nline2",
        "\r\n",
        "\"quoted\"",
        "tab\there",
        "\\n is not a line break",
        "\x01\x7F",
        "#hash",
        ";semicolon",
    };
    for (size_t i = 0; i < values.size(); ++i)
        store.SaveSetting("Sorvane", "Values", "K" + std::to_string(i), values[i]);

    SettingsStore reader(file); // a fresh store reads only the file
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reader.GetSetting("Sorvane", "Values", "K" + std::to_string(i), "<none>"),
                  values[i])
            << "value " << i;

    // Plain values stay readable and editable as they are.
    const std::string text = readFile(file);
    // Application and section share one header, joined by a backslash.
    EXPECT_THAT(text, HasSubstr("[Sorvane\\Values]\n"));
    // Backslashes stay single in an unquoted value; escapes count only between quotes.
    EXPECT_THAT(text, HasSubstr("\nK5=C:\\Dados\\\n"));
    EXPECT_THAT(text, HasSubstr("\nK3=a=b=c\n"));
    EXPECT_THAT(text, HasSubstr("\nK8=Negócios ção ✓\n"));
    // Blanks at the ends need the quotes, because an unquoted value is trimmed when read.
    EXPECT_THAT(text, HasSubstr("\nK1=\"  blanks around  \"\n"));
    // The line break is written as a backslash and an n, so an entry always takes one line of the
    // file.
    EXPECT_THAT(text, HasSubstr("\nK9=\"line1\\nline2\"\n"));
}

TEST_F(AppSettingsStore, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/dados/");
    EXPECT_EQ(store.GetSetting("SORVANE", "CONNECT", "path vadidizu", ""), "/dados/");

    // Finds the existing entry and replaces only its value; the spelling of the first save stays
    // in both header and key.
    store.SaveSetting("sorvane", "CONNECT", "PATH VADIDIZU", "/outro/");
    store.SaveSetting("Negócios", "Connect", "Connect String", "DSN=N");
    // Ó must match ó: folding ASCII letters alone would return the empty default here.
    EXPECT_EQ(store.GetSetting("NEGÓCIOS", "connect", "CONNECT STRING", ""), "DSN=N");
    // One entry per name proves that the second save made no duplicate. A new section goes to the
    // end, after a blank line.
    EXPECT_EQ(readFile(file), "[Sorvane\\Connect]\nPath VadidiZU=/outro/\n\n"
                              "[Negócios\\Connect]\nConnect String=DSN=N\n");

    store.DeleteSetting("SORVANE", "connect", "Path VADIDIZU");
    EXPECT_EQ(store.GetSetting("Sorvane", "Connect", "Path VadidiZU", "gone"), "gone");
    store.DeleteSetting("Sorvane", "Connect", "Path VadidiZU"); // a missing entry is no error
}

TEST_F(AppSettingsStore, RewriteKeepsCommentsAndUntouchedLines) {
    const std::string before = "; written by hand\n"
                               "[Vendas\\CONNECT]\n"
                               "  Connect String = DSN=Vendas;UID=ana  \n"
                               "# the key database of Vendas\n"
                               "PK Connect String=DSN=VADIDIZU\n"
                               "Table Owner=dbo\n"
                               "\n"
                               "[Systems]\n"
                               "Vendas\n";
    writeFile(file, before);
    // The key ends at the first equals sign, so the value keeps its own. Blanks around both are
    // trimmed, and a semicolon inside a value starts no comment.
    EXPECT_EQ(store.GetSetting("Vendas", "Connect", "Connect String", ""), "DSN=Vendas;UID=ana");

    // Takes out the entry's line alone; the comment above it stays even though it described that
    // entry.
    store.DeleteSetting("Vendas", "Connect", "PK Connect String");
    // The new key joins the existing block despite the header's CONNECT, after its last entry and
    // before the blank line that parts it from the next section.
    store.SaveSetting("Vendas", "Connect", "Table Qualifier", "q");
    store.SaveSetting("Vendas", "Connect", "Table Owner", "dbo"); // unchanged: not rewritten
    EXPECT_EQ(readFile(file), "; written by hand\n"
                              "[Vendas\\CONNECT]\n"
                              "  Connect String = DSN=Vendas;UID=ana  \n"
                              "# the key database of Vendas\n"
                              "Table Owner=dbo\n"
                              "Table Qualifier=q\n"
                              "\n"
                              "[Systems]\n"
                              "Vendas\n");
}

TEST_F(AppSettingsStore, SystemsAreTheListedNames) {
    EXPECT_EQ(store.ListSystems(), std::nullopt); // no file
    writeFile(file, "[Sorvane\\Settings]\nMAINLeft=0\n");
    EXPECT_EQ(store.ListSystems(), std::nullopt); // no list in the file
    writeFile(file, "[Systems]\n; none yet\n");
    // A list with no names is an empty vector, distinct from the nullopt of a file without a list.
    EXPECT_EQ(store.ListSystems(), std::vector<std::string>{});

    store.AddSystem("Vendas");
    store.AddSystem(" Estoque ");
    // Unquoted, this name would be read back as a comment, so it is stored between quotes, as is
    // the name with blanks at its ends.
    store.AddSystem(";Odd");
    store.AddSystem("VENDAS"); // already there
    EXPECT_EQ(store.ListSystems(), (std::vector<std::string>{"Vendas", " Estoque ", ";Odd"}));
    // New lines go after the block's last entry (here its header), before its comments.
    EXPECT_EQ(readFile(file), "[Systems]\nVendas\n\" Estoque \"\n\";Odd\"\n; none yet\n");

    // Removal ignores case as well, so this takes out "Vendas".
    store.RemoveSystem("vendas");
    store.RemoveSystem("Nerix"); // not registered
    EXPECT_EQ(store.ListSystems(), (std::vector<std::string>{" Estoque ", ";Odd"}));
}

TEST_F(AppSettingsStore, UnparsableFileIsNeverRewritten) {
    struct Case {
        std::string text;
        int line;
    };
    const std::vector<Case> cases = {
        {"Key=outside any section\n", 1},
        {"[Sorvane\\Settings]\nMAINLeft=0\n[NoBackslash]\n", 3},
        {"[Sorvane\\Settings]\nno equals sign\n", 2},
        {"[Sorvane\\Settings]\n\nK=\"not closed\n", 3},
        {"[Sorvane\\Settings]\nK=\"bad \\q escape\"\n", 2},
        {"[Sorvane\\Settings\n", 1},
        // A NUL byte would cut the value wherever it is handed on as a C string.
        {std::string("[Sorvane\\Settings]\nK=a\0b\n", 25), 2},
        {"[Sorvane\\Settings]\nK=\"a\\x00b\"\n", 2},
        {std::string("[Systems]\nVen\0das\n", 18), 2},
    };
    for (const Case& c : cases) {
        writeFile(file, c.text);
        const std::string where = file.string() + " inválido na linha " + std::to_string(c.line);
        // Runs one operation and demands a SettingsError that names file and line. An exception of
        // another type is not caught and fails the whole test.
        auto expectNamed = [&](auto operation) {
            try {
                operation();
                ADD_FAILURE() << "no error for: " << c.text;
            } catch (const SettingsError& error) {
                EXPECT_THAT(error.what(), HasSubstr(where)) << c.text;
            }
        };
        expectNamed([&] { store.GetSetting("Sorvane", "Settings", "MAINLeft", "0"); });
        expectNamed([&] { store.SaveSetting("Sorvane", "Settings", "MAINLeft", "15"); });
        expectNamed([&] { store.DeleteSetting("Sorvane", "Settings", "MAINLeft"); });
        expectNamed([&] { store.ListSystems(); });
        // Still the same bytes after a save and a delete were tried, so a user can mend the file
        // by hand without loss.
        EXPECT_EQ(readFile(file), c.text);
    }
}

TEST_F(AppSettingsStore, UnreadableFileIsAnErrorNamingIt) {
    fs::create_directories(file); // a folder where the file should be cannot be read
    // The inner handler checks the message and throws again, so that EXPECT_THROW can check the
    // type.
    EXPECT_THROW(
        {
            try {
                store.GetSetting("Sorvane", "Connect", "Path VadidiZU", "");
            } catch (const SettingsError& error) {
                EXPECT_THAT(error.what(), HasSubstr(file.string()));
                throw;
            }
        },
        SettingsError);
    EXPECT_THROW(store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/x/"), SettingsError);
    // The failed save must neither replace the folder nor leave anything inside it.
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
}

TEST_F(AppSettingsStore, NamesTheFileCannotHoldAreRefused) {
    // A backslash would blur where the application ends and the section begins.
    EXPECT_THROW(store.SaveSetting("A\\B", "Connect", "K", "v"), SettingsError);
    // Reading splits at the first equals sign, so this key would come back as "K" with the value
    // "1=v".
    EXPECT_THROW(store.SaveSetting("A", "Connect", "K=1", "v"), SettingsError);
    EXPECT_THROW(store.SaveSetting("A", "Connect", "K", std::string("a\0b", 3)), SettingsError);
    // An outer blank in a section name is refused, whereas one in a value or a system name is kept
    // by quoting.
    EXPECT_THROW(store.SaveSetting("A", " Connect", "K", "v"), SettingsError);
    EXPECT_THROW(store.SaveSetting("A", "Connect", "", "v"), SettingsError);
    EXPECT_THROW(store.AddSystem("two\nlines"), SettingsError);
    // Each refusal comes before anything is created on disk.
    EXPECT_FALSE(fs::exists(file));
    // Asking for an impossible name is no error: it cannot be stored, so the default comes back.
    EXPECT_EQ(store.GetSetting("A\\B", "Connect", "K", "d"), "d");
}

TEST_F(AppSettingsStore, FileAndFolderAreTheOwnersOnly) {
    store.SaveSetting("Vendas", "Connect", "Connect String", "DSN=V;PWD=segredo");
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(Mode(file.parent_path()), 0700);
    ::chmod(file.c_str(), 0644);
    // The value has to differ from the stored one, since an unchanged save does not rewrite the
    // file and would leave the mode at 0644.
    store.SaveSetting("Vendas", "Connect", "Connect String", "DSN=V;PWD=outro");
    EXPECT_EQ(Mode(file), 0600);
}

TEST_F(AppSettingsStore, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 8, kKeys = 200;
    // Written before the forks, so the final check shows that an entry none of the children touch
    // survives all 1600 of their saves.
    store.SaveSetting("Sorvane", "Settings", "Start", "1");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                // A store of its own makes each child a separate writer that shares only the file
                // with the others.
                SettingsStore writer(file);
                for (int k = 0; k < kKeys; ++k)
                    writer.SaveSetting("Sorvane", "Load",
                                       "P" + std::to_string(p) + "K" + std::to_string(k),
                                       std::to_string(p * 1000 + k));
            } catch (...) {
                code = 3;
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    // Waiting begins only after all the children are started; waiting inside the first loop would
    // run them one after another and test no contention.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SettingsStore reader(file);
    // Every value tells its writer and key, such as 3017 for process 3 and key 17, so a mix-up
    // shows as well as a loss. This holds while kKeys stays within 1000.
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(reader.GetSetting("Sorvane", "Load",
                                        "P" + std::to_string(p) + "K" + std::to_string(k), ""),
                      std::to_string(p * 1000 + k));
    EXPECT_EQ(reader.GetSetting("Sorvane", "Settings", "Start", ""), "1");
}

TEST_F(AppSettingsStore, ReaderNeverSeesAHalfWrittenFile) {
    // Twenty keys of this size bring the file to about 400 KB, so that each write lasts long
    // enough for a read to fall within it.
    const std::string big(20000, 'x');
    store.SaveSetting("Sorvane", "Settings", "Marker", "here");
    pid_t writer = fork();
    if (writer == 0) {
        int code = 0;
        try {
            SettingsStore own(file);
            // Keys repeat every 20 rounds but the value ends in i, so K0 gets "...0" and then
            // "...20": no save is skipped as unchanged.
            for (int i = 0; i < 300; ++i)
                own.SaveSetting("Sorvane", "Big", "K" + std::to_string(i % 20),
                                big + std::to_string(i));
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int reads = 0, status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, so the reads go on for exactly as
    // long as the writer does.
    while (waitpid(writer, &status, WNOHANG) == 0) {
        // "missing" would mean that the reader met an absent, empty or cut file.
        ASSERT_EQ(store.GetSetting("Sorvane", "Settings", "Marker", "missing"), "here");
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without one read during the writing, the test would have shown nothing.
    EXPECT_GT(reads, 0);
}

TEST_F(AppSettingsStore, InterruptedWriteLeavesTheOldFile) {
    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/dados/");
    const std::string before = readFile(file);
    const std::string big(64 * 1024, 'y');

    // Killed by the kernel in the middle of writing the new text (file size limit).
    int status = InChild([&] {
        // SIGXFSZ dumps core by default, which the zero core limit prevents. The limit of 8192
        // bytes lies well below the 65536 of the value, so the write must hit it. Both limits bind
        // the child only.
        rlimit noCore{0, 0}, small{8192, 8192};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &small);
        store.SaveSetting("Sorvane", "Connect", "Big", big);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(store.GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), "/dados/");

    // The write fails instead: the caller hears of it, and no temporary file stays.
    status = InChild([&] {
        rlimit small{8192, 8192};
        // With the signal ignored, a write past the limit returns an error instead of killing the
        // process. The store turns it into an exception, which InChild reports as 3.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        store.SaveSetting("Sorvane", "Connect", "Big", big);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(readFile(file), before);

    // The next write goes through and clears what the killed writer left.
    store.SaveSetting("Sorvane", "Connect", "Big", big);
    EXPECT_EQ(store.GetSetting("Sorvane", "Connect", "Big", ""), big);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    // The lock file stays beside the settings on purpose of this check; any other name would be a
    // leftover temporary file.
    EXPECT_THAT(names, testing::UnorderedElementsAre("settings.ini", "settings.ini.lock"));
}

// Another program's change to a file already read, each keeping the size and
// landing within the same second. "[A\\B]\nK=1\n" becomes "...K=2...".
void RewriteInPlace(const fs::path& path, const std::string& text) {
    // Opened without O_TRUNC, so the file keeps its inode and, with a text of equal length, its
    // size.
    const int fd = ::open(path.c_str(), O_WRONLY);
    // A failed ASSERT leaves only this helper, not the test that called it, so callers must check
    // the outcome themselves.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

void PutTimesBack(const fs::path& path, const struct stat& before) {
    // utimensat takes the access time first, then the modification time. Setting them moves the
    // change time to now, and that one cannot be put back.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(AppSettingsStore, AChangeByAnotherProgramIsSeenAtOnce) {
    // Both texts are 10 bytes long, so the size never betrays the change.
    const std::string before = "[A\\B]\nK=1\n", after = "[A\\B]\nK=2\n";
    struct Case {
        const char* how;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"another process's store",
         [&](const fs::path& path) {
             EXPECT_EQ(InChild([&] { SettingsStore(path).SaveSetting("A", "B", "K", "2"); }), 0);
         }},
        {"rewritten in place", [&](const fs::path& path) { RewriteInPlace(path, after); }},
        {"rewritten in place, modification time put back",
         [&](const fs::path& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             RewriteInPlace(path, after);
             PutTimesBack(path, info); // only the change time tells
         }},
        {"replaced by a file with the old times",
         [&](const fs::path& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             const fs::path other = path.string() + ".new";
             writeFile(other, after);
             // The times are set before the rename, so the file never appears under its final name
             // with new ones; what differs is its identity and its change time.
             PutTimesBack(other, info);
             fs::rename(other, path);
         }},
    };
    fs::create_directories(file.parent_path());
    std::vector<fs::path> files;
    for (size_t i = 0; i < cases.size(); ++i) {
        // A file for each case lets a single wait age them all.
        files.push_back(file.parent_path() / ("case" + std::to_string(i) + ".ini"));
        writeFile(files.back(), before);
    }
    // Old enough that the stores trust what they read until the file changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].how);
        SettingsStore reader(files[i]);
        // The first read loads the file and the second may be answered from memory, which is the
        // state the change has to break through.
        ASSERT_EQ(reader.GetSetting("A", "B", "K", ""), "1");
        ASSERT_EQ(reader.GetSetting("A", "B", "K", ""), "1");
        cases[i].change(files[i]);
        // Makes sure the change really reached the file, since a failed ASSERT in a helper or
        // lambda does not stop this loop.
        ASSERT_EQ(readFile(files[i]), after);
        EXPECT_EQ(reader.GetSetting("A", "B", "K", ""), "2");
        EXPECT_EQ(reader.GetSetting("a", "b", "k", ""), "2");
    }
}

// Without fine-grained file times (Linux before 6.13, FAT, some file servers)
// rewrites within one clock tick leave the file's times as they were; a store
// must still see each.
TEST_F(AppSettingsStore, RewritesInQuickSuccessionAreEachSeen) {
    writeFile(file, "[A\\B]\nK=0\n");
    for (int i = 1; i <= 300; ++i) {
        // A single digit keeps the size constant, and neighbouring rounds always differ (9 is
        // followed by 0), so a stale answer cannot pass.
        const std::string value = std::to_string(i % 10);
        RewriteInPlace(file, "[A\\B]\nK=" + value + "\n");
        ASSERT_EQ(store.GetSetting("A", "B", "K", ""), value) << "rewrite " << i;
        ASSERT_EQ(store.ListSystems(), std::nullopt);
    }
}

// A settings file kept elsewhere (in a synced folder, say) behind a link.
TEST_F(AppSettingsStore, ALinkedFileStaysALinkAndItsFileIsWritten) {
    // Lies beside the settings folder, where SetUp does not clean, hence the removal at the end of
    // the test.
    const fs::path elsewhere = file.parent_path().parent_path() / "guardado";
    fs::create_directories(elsewhere);
    fs::create_directories(file.parent_path());
    writeFile(elsewhere / "settings.ini", "[Sorvane\\Connect]\nPath VadidiZU=/dados/\n");
    fs::create_symlink(elsewhere / "settings.ini", file);

    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/outro/");
    // Renaming a new file onto the link's own path would have put a plain file in its place and
    // left the linked one stale.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(elsewhere / "settings.ini"), "[Sorvane\\Connect]\nPath VadidiZU=/outro/\n");
    EXPECT_EQ(Mode(elsewhere / "settings.ini"), 0600);
    EXPECT_EQ(SettingsStore(file).GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), "/outro/");
    fs::remove_all(elsewhere);
}

// Another program that keeps the lock (flock settings.ini.lock sleep 45): a
// write gives up after 5 s, or at once when asked to stop, and says why.
TEST_F(AppSettingsStore, AHeldLockIsGivenUpAfterFiveSecondsOrAtAStop) {
    using Clock = std::chrono::steady_clock;
    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/dados/");
    const std::string before = readFile(file);
    qdb::test::LockHolder other(file.string() + ".lock");
    // In a child that an alarm ends: a write that waits for ever must fail the test, not hang it.
    auto timedWrite = [&](std::function<bool()> stop, std::string& message) {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        const auto start = Clock::now();
        const int status = InChild([&] {
            // Should the wait never end, SIGALRM kills the child and the status check below fails.
            alarm(20);
            close(pipeFds[0]);
            try {
                store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/novo/", stop);
            } catch (const SettingsError& error) {
                const std::string what = error.what();
                if (write(pipeFds[1], what.data(), what.size()) < 0)
                    _exit(4);
                // 5 means refused with a SettingsError and its text sent. A write that succeeds
                // gives 0, another exception 3, a failed pipe write 4.
                _exit(5);
            }
        });
        // The parent's write end must be closed first, or the read loop would never see the end of
        // the pipe. The child has already ended by now, so its text has to fit in the pipe's
        // buffer.
        close(pipeFds[1]);
        char buffer[1024];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << "status " << status;
        return Clock::now() - start;
    };

    std::string message;
    // An empty function means that no stop can be asked for, so the full wait runs.
    const auto waited = timedWrite({}, message);
    // Given up after its wait, not at the child's alarm.
    EXPECT_GE(waited, std::chrono::seconds(5));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(message, "Não foi possível gravar o arquivo de configurações: outro programa o "
                       "mantém bloqueado (" +
                           file.string() + ".lock) há 5 s; tente de novo quando ele terminar.");

    message.clear();
    // A stop asked on the wait's third look: the wait ends then, not at its 5 s.
    int looks = 0;
    // The counter grows in the child's copy; here looks stays 0, so it cannot be checked
    // afterwards.
    const auto stopped = timedWrite([&] { return ++looks >= 3; }, message);
    EXPECT_LT(stopped, std::chrono::seconds(4));
    EXPECT_THAT(message, HasSubstr("a espera pelo bloqueio (" + file.string() +
                                   ".lock), mantido por outro programa, foi interrompida."));
    EXPECT_EQ(readFile(file), before);
}

// Failures no real disk can be made to show at will, through the writer's seam.
TEST_F(AppSettingsStore, AFailedWriteOrSyncIsReportedWithWhatTheFileHolds) {
    struct Case {
        qdb::files::FaultPoint point;
        const char* message;
        const char* value; // in the file afterwards
    };
    // Static, because the hook is a plain function pointer: its lambda can capture nothing and
    // reaches only variables of static duration.
    static qdb::files::FaultPoint failAt;
    // A failed write or file sync leaves the old value. The folder is synced once the new file is
    // in place, so that failure is reported although the file already holds "2".
    const Case cases[] = {
        {qdb::files::FaultPoint::Write, "Input/output error. O arquivo ficou como estava.", "1"},
        {qdb::files::FaultPoint::SyncFile, "Input/output error. O arquivo ficou como estava.", "1"},
        {qdb::files::FaultPoint::SyncFolder,
         "não pôde ser sincronizada (Input/output error): a alteração pode se perder numa "
         "queda de energia.",
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        store.SaveSetting("A", "B", "K", "1");
        failAt = c.point;
        // The hook gives an error number to make a step fail, or 0 to let it go on.
        qdb::files::setFaultHook(
            [](qdb::files::FaultPoint point, const char*) { return point == failAt ? EIO : 0; });
        try {
            store.SaveSetting("A", "B", "K", "2");
            ADD_FAILURE() << "no error";
        } catch (const SettingsError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
        // Must be cleared before the next round, whose first save has to succeed.
        qdb::files::setFaultHook(nullptr);
        // A fresh store shows what the file holds, not what the failed one remembers.
        EXPECT_EQ(SettingsStore(file).GetSetting("A", "B", "K", ""), c.value);
    }
}

} // namespace
