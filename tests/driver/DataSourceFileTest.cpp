// The data source file (odbc.ini) as add, configure and remove leave it: every
// other data source, comment and blank line kept byte for byte, the old file
// or the new one after a kill, nothing lost between writers at the same time,
// its mode and owner kept, and every unixODBC reader seeing the change at once.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qdb::test;

namespace {

constexpr int kOthers = 300;

std::string otherSection(int i) {
    return "[OUTRO" + std::to_string(i) + "]\nDriver = SQLite3\nDatabase=/srv/dados/outro" + std::to_string(i) +
           ".db\n";
}

// Other programs' data sources as people leave them: comments, spacing of
// their own, a blank line or none between sections, no final line feed.
std::string otherSources() {
    std::string text = "# Fontes de dados do sistema\n;   editado à mão\n\n";
    for (int i = 0; i < kOthers; ++i) {
        text += (i % 7 == 0 ? "; fonte " + std::to_string(i) + "\n" : std::string()) + otherSection(i);
        text += i % 5 == 0 ? "" : "\n";
    }
    return text + "; fim";
}

fs::path ini() { return TestSandbox::instance().systemOdbcIni(); }

std::vector<std::string> addEntries(const std::string& dir) {
    return {"DSN=VADIDIZU", "DESCRIPTION=DSN para acessar VadidiZU.MDB", "DEFAULTDIR=" + dir,
            "DBQ=" + dir + "VADIDIZU.MDB"};
}

std::string section(const std::string& dir, const std::string& description = "DSN para acessar VadidiZU.MDB") {
    return "[VADIDIZU]\nDriver=" + std::string(TestSandbox::kKeyDriver) + "\nDescription=" + description +
           "\nDefaultDir=" + dir + "\nDBQ=" + dir + "VADIDIZU.MDB\n";
}

std::string profile(const char* dsn, const char* key) {
    char value[1024] = {};
    SQLGetPrivateProfileString(dsn, key, "", value, sizeof value, "odbc.ini");
    return value;
}

// What a killed or concurrent writer may leave: every other data source whole
// and VADIDIZU either absent (unless present) or whole, naming one of the
// folders written.
void expectWhole(const std::string& text, const std::vector<std::string>& dirs, bool present = false) {
    for (int i = 0; i < kOthers; ++i)
        ASSERT_NE(text.find(otherSection(i)), std::string::npos) << "OUTRO" << i << " lost:\n" << text;
    ASSERT_EQ(text.find("# Fontes de dados do sistema\n;   editado à mão\n"), 0u) << text;
    size_t at = text.find("[VADIDIZU]");
    ASSERT_TRUE(!present || at != std::string::npos) << text;
    if (at == std::string::npos)
        return;
    EXPECT_EQ(text.find("[VADIDIZU]", at + 1), std::string::npos) << text;
    bool whole = false;
    for (const std::string& dir : dirs)
        whole = whole || text.compare(at, section(dir).size(), section(dir)) == 0;
    EXPECT_TRUE(whole) << text.substr(at, 300);
}

// Children that add and remove VADIDIZU over and over.
pid_t startWriter(const std::string& dir, bool alsoRemove) {
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0;; ++i) {
            configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir));
            if (alsoRemove && i % 2)
                configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"});
        }
    }
    return child;
}

// What a change asks of the file: the new text longer than the old (VADIDIZU
// added) or shorter (a VADIDIZU with a long description removed).
struct SizeCase {
    const char* what;
    std::string before;
    unsigned short request;
    std::vector<std::string> entries;
};

std::vector<SizeCase> longerAndShorter() {
    const std::string longDescription(3000, 'd');
    return {
        {"new text longer", otherSources(), ODBC_ADD_SYS_DSN, addEntries("/srv/dados/")},
        {"new text shorter",
         otherSources() + "\n\n" + section("/srv/dados/", longDescription),
         ODBC_REMOVE_SYS_DSN,
         {"DSN=VADIDIZU"}},
    };
}

// Runs the change in a child under a file size limit that the new text
// passes (the kernel stops a write there); gives the child's wait status and
// the installer's message. asUser: as a user who may write odbc.ini but not
// its folder (the README's group recipe).
int changeUnderSizeLimit(const SizeCase& c, rlim_t limit, bool ignoreSignal, bool asUser, std::string& message) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (asUser && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
        rlimit noCore{0, 0}, small{limit, limit};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &small);
        if (ignoreSignal)
            signal(SIGXFSZ, SIG_IGN);
        std::string error;
        const bool done = configDataSource(c.request, c.entries, &error);
        if (write(pipeFds[1], error.data(), error.size()) < 0)
            _exit(91);
        _exit(done ? 0 : 3);
    }
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

// An fd of this process names the file: a writer in it has opened it to lock it.
bool thisProcessHasOpen(const fs::path& file) {
    struct stat wanted {};
    if (stat(file.c_str(), &wanted) != 0)
        return false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat info {};
        if (stat(entry.path().c_str(), &info) == 0 && info.st_ino == wanted.st_ino && info.st_dev == wanted.st_dev)
            return true;
    }
    return false;
}

} // namespace

TEST(DataSourceFile, AddConfigureAndRemoveKeepEveryOtherByte) {
    const std::string others = otherSources();
    const std::string dir = TestSandbox::instance().makeDir("dados").string() + "/";
    newKeyDatabase("dados");
    writeFile(ini(), others);

    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
    const std::string added = others + "\n\n" + section(dir) + "\n";
    EXPECT_EQ(readFile(ini()), added);

    ASSERT_TRUE(configDataSource(ODBC_CONFIG_SYS_DSN, {"DSN=VADIDIZU", "DESCRIPTION=outra", "SYNC=FULL"}));
    const std::string configured = others + "\n\n" + section(dir, "outra") + "Sync=FULL\n\n";
    EXPECT_EQ(readFile(ini()), configured);

    ASSERT_TRUE(configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}));
    EXPECT_EQ(readFile(ini()), others + "\n\n");

    // Among the others, the section is replaced in place and removed with its
    // blank line; its comment belongs to what follows.
    const std::string head = otherSection(0) + "\n", tail = "; próxima\n" + otherSection(1);
    writeFile(ini(), head + "[vadidizu]\nDriver=velho\n; dentro\nDBQ=/velho.mdb\n\n" + tail);
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
    EXPECT_EQ(readFile(ini()), head + section(dir) + "\n" + tail);
    ASSERT_TRUE(configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}));
    EXPECT_EQ(readFile(ini()), head + tail);
}

TEST(DataSourceFile, EveryReaderSeesTheChangeAtOnce) {
    writeFile(ini(), otherSources());
    for (const char* name : {"primeira", "segunda"}) {
        SCOPED_TRACE(name);
        const std::string dir = TestSandbox::instance().makeDir(name).string() + "/";
        newKeyDatabase(name);
        // Read before the change: unixODBC keeps what it read for a while.
        profile("VADIDIZU", "DBQ");
        ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
        EXPECT_EQ(profile("VADIDIZU", "DBQ"), dir + "VADIDIZU.MDB");
        // SQLConnect by name: the driver manager and the driver both read the new section.
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(conn.handle(), (SQLCHAR*)"VADIDIZU", SQL_NTS, nullptr, 0, nullptr, 0)))
            << diagnostic(SQL_HANDLE_DBC, conn.handle());
        char path[512] = {};
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_DATABASE_NAME, path, sizeof path, &length), SQL_SUCCESS);
        EXPECT_EQ(std::string(path), dir + "VADIDIZU.MDB");
        SQLDisconnect(conn.handle());
        int status = -1;
        std::string listed = run("odbcinst -q -s", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(listed.find("[VADIDIZU]"), std::string::npos);
        EXPECT_NE(listed.find("[OUTRO299]"), std::string::npos);
        std::string answer = run("isql -b -v VADIDIZU </dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << answer;
    }
}

TEST(DataSourceFile, WritersKilledAtAnyMomentLeaveTheOldFileOrTheNew) {
    const std::string dir = TestSandbox::instance().makeDir("morto").string() + "/";
    writeFile(ini(), otherSources());
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        pid_t child = startWriter(dir, true);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ASSERT_NO_FATAL_FAILURE(expectWhole(readFile(ini()), {dir}));
    }
    // A later change clears what the killed ones left behind.
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
    for (const auto& entry : fs::directory_iterator(ini().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("odbc.ini.tmp-"), std::string::npos) << entry.path();
}

TEST(DataSourceFile, AWriterCutMidWriteByAFileSizeLimitLeavesTheOldFile) {
    for (const SizeCase& c : longerAndShorter()) {
        SCOPED_TRACE(c.what);
        writeFile(ini(), c.before);
        // Below both texts: any writer that puts bytes in odbc.ini itself is cut there.
        const rlim_t limit = otherSources().size() - 2000;
        std::string message;
        int status = changeUnderSizeLimit(c, limit, false, false, message);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << message;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(readFile(ini()), c.before);

        // The write fails instead of the writer: the caller hears of it.
        message.clear();
        status = changeUnderSizeLimit(c, limit, true, false, message);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_NE(message.find("cannot write its new version (File too large); the file was left as it was"),
                  std::string::npos)
            << message;
        EXPECT_EQ(readFile(ini()), c.before);
    }
    // The next change clears the temporary the killed writer left.
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries("/srv/")));
    for (const auto& entry : fs::directory_iterator(ini().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("odbc.ini.tmp-"), std::string::npos) << entry.path();
}

// The README's group recipe: this user may write odbc.ini but not its folder,
// so it is rewritten in place. A full disk or a file size limit must not cut
// it: the other programs' data sources at its end would be lost.
TEST(DataSourceFile, AFileRewrittenInPlaceIsNeverCut) {
    const fs::path folder = ini().parent_path();
    if (geteuid() == 0) {
        fs::permissions(TestSandbox::instance().root(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    for (const SizeCase& c : longerAndShorter()) {
        SCOPED_TRACE(c.what);
        writeFile(ini(), c.before);
        ASSERT_EQ(chmod(ini().c_str(), 0666), 0);
        if (geteuid() != 0)
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        struct stat before {};
        ASSERT_EQ(stat(ini().c_str(), &before), 0);
        // Between the old length and the new where the text grows; below the new where it shrinks.
        const rlim_t limit = c.request == ODBC_ADD_SYS_DSN ? c.before.size() + 16 : otherSources().size() - 2000;
        std::string message;
        const int status = changeUnderSizeLimit(c, limit, false, true, message);
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 3) << message;
        EXPECT_NE(message.find("cannot change \"" + ini().string() +
                               "\": no room for its new version (File too large); the file was left as it was"),
                  std::string::npos)
            << message;
        EXPECT_EQ(readFile(ini()), c.before);
        struct stat after {};
        ASSERT_EQ(stat(ini().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);

        // Without the limit the same change goes through, in place.
        message.clear();
        EXPECT_EQ(changeUnderSizeLimit(c, RLIM_INFINITY, false, true, message), 0) << message;
        ASSERT_EQ(stat(ini().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        ASSERT_NO_FATAL_FAILURE(expectWhole(readFile(ini()), {"/srv/dados/"}, c.request == ODBC_ADD_SYS_DSN));
    }
}

TEST(DataSourceFile, WritersAtTheSameTimeLoseNothing) {
    writeFile(ini(), otherSources());
    std::vector<std::string> dirs;
    for (const char* name : {"um", "dois", "tres"})
        dirs.push_back(TestSandbox::instance().makeDir(name).string() + "/");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> children;
        for (const std::string& dir : dirs)
            children.push_back(startWriter(dir, round % 2 == 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        ASSERT_NO_FATAL_FAILURE(expectWhole(readFile(ini()), dirs));
        ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dirs[0])));
        ASSERT_NO_FATAL_FAILURE(expectWhole(readFile(ini()), {dirs[0]}, true));
    }
}

TEST(DataSourceFile, AWriterWaitsForAnotherAndBuildsOnWhatItWrote) {
    writeFile(ini(), otherSources());
    // The other writer puts its new file in place, then lets go.
    LockHolder other(ini(), [] {
        const fs::path next = ini().string() + ".novo";
        writeFile(next, otherSources() + "\n[NOVO]\nDriver=SQLite3\n");
        fs::rename(next, ini());
    });
    std::future<bool> added =
        std::async(std::launch::async, [] { return configDataSource(ODBC_ADD_SYS_DSN, addEntries("/srv/")); });
    // The writer has opened the old file to lock it: it waits for the other.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!thisProcessHasOpen(ini()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(thisProcessHasOpen(ini())) << "the writer never opened the file";
    other.release();
    ASSERT_TRUE(added.get());
    const std::string text = readFile(ini());
    EXPECT_EQ(text, otherSources() + "\n[NOVO]\nDriver=SQLite3\n\n" + section("/srv/") + "\n");
}

TEST(DataSourceFile, AWriterThatNeverLetsGoIsReportedAfterAWhile) {
    writeFile(ini(), otherSources());
    LockHolder other(ini());
    std::string error;
    EXPECT_FALSE(configDataSource(ODBC_ADD_SYS_DSN, addEntries("/srv/"), &error));
    EXPECT_NE(error.find("Cannot add the data source \"VADIDIZU\": cannot change \"" + ini().string() +
                         "\": another program has been changing it for 5 s; try again when it is done"),
              std::string::npos)
        << error;
    EXPECT_EQ(readFile(ini()), otherSources());
}

TEST(DataSourceFile, ModeOwnerAndLinkAreKept) {
    const fs::path real = ini().parent_path() / "odbc-real.ini";
    writeFile(real, otherSources());
    fs::remove(ini());
    fs::create_symlink(real.filename(), ini());
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(real.c_str(), &before), 0);

    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries("/srv/dados/")));
    EXPECT_TRUE(fs::is_symlink(ini()));
    struct stat after {};
    ASSERT_EQ(stat(real.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(readFile(real).find(section("/srv/dados/")), std::string::npos);
}

// A shared folder where another user owns odbc.ini and this one may write it
// (a group's file): the change is made in place, the owner stays, as a
// replacement could not give a new file the owner's name.
TEST(DataSourceFile, AFileOfAnotherUserThatThisOneMayWriteIsChangedInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user and to become a third";
    // The sandbox's own folder: unixODBC keeps the folder it found first for
    // the whole process, and so for a child forked from it.
    const fs::path shared = TestSandbox::instance().odbcDir();
    ASSERT_EQ(chmod(TestSandbox::instance().root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const fs::path file = shared / "odbc.ini";
    writeFile(file, otherSources());
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(65533) == 0 && setuid(65533) == 0;
        _exit(dropped && configDataSource(ODBC_ADD_SYS_DSN, addEntries("/srv/dados/")) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(readFile(file), otherSources() + "\n\n" + section("/srv/dados/") + "\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(shared))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"odbc.ini", "odbcinst.ini", "user-odbc.ini"})); // no temporary left
}
