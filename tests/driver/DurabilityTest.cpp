// A statement that returned stands even when the process dies right after it;
// what was not committed is rolled back; readers never block the writer.
#include "tests/driver/DriverTestSupport.h"
#include "tests/keydb/KeydbSupport.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>
#include <odbcinst.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qdb::test;
using Rows = std::vector<std::vector<std::string>>;
using testing::AllOf;
using testing::HasSubstr;

namespace {

const char* kCreate = "CREATE TABLE K ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  SHORT NOT NULL)";

// In a child process: runs the statements and, once each has returned
// success, reports it; then dies by SIGKILL, with no chance to clean up.
int runAndDie(const std::string& connectString, const std::vector<std::string>& statements, bool autocommit) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        OdbcEnv env;
        OdbcConn conn(env);
        if (!conn.connect(connectString))
            _exit(2);
        if (!autocommit)
            SQLSetConnectAttr(conn.handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        OdbcStmt stmt(conn);
        for (const auto& sql : statements) {
            if (!SQL_SUCCEEDED(stmt.exec(sql)))
                _exit(3);
            if (write(fds[1], "1", 1) != 1)
                _exit(4);
        }
        kill(getpid(), SIGKILL);
        _exit(5);
    }
    close(fds[1]);
    int done = 0;
    char c;
    while (read(fds[0], &c, 1) == 1)
        ++done;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    return done;
}

std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string result;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

} // namespace

TEST(DriverDurability, ACommittedInsertSurvivesTheDeathOfItsProcess) {
    fs::path file = newKeyDatabase("morte");
    EXPECT_EQ(runAndDie(keyConnectString(file), {kCreate, "INSERT INTO K VALUES ('Negócios','Código',1)"}, true), 2);
    EXPECT_EQ(runAndDie(keyConnectString(file) + "SYNC=FULL;", {"INSERT INTO K VALUES ('Cheio','c',2)"}, true), 1);
    OdbcEnv env;
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
    OdbcStmt stmt(conn);
    EXPECT_EQ(stmt.query("SELECT * FROM K ORDER BY ORDEM"), (Rows{{"Negócios", "Código", "1"}, {"Cheio", "c", "2"}}));
    EXPECT_EQ(integrity(file), "ok");
}

// A commit survives a power loss unless the connection asks for less.
TEST(DriverDurability, TheDefaultSyncLevelIsFull) {
    fs::path file = newKeyDatabase("nivel");
    const std::pair<std::string, std::string> cases[] = {{"", "2"}, {"SYNC=NORMAL;", "1"}, {"SYNC=off;", "0"}};
    for (const auto& [sync, level] : cases) {
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file) + sync)) << conn.error();
        OdbcStmt stmt(conn);
        EXPECT_EQ(stmt.query("SELECT synchronous FROM pragma_synchronous"), (Rows{{level}})) << sync;
    }
}

TEST(DriverDurability, WorkNotCommittedWhenTheProcessDiesIsRolledBack) {
    fs::path file = newKeyDatabase("desfeito");
    {
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file)));
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS);
        ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('antes','c',1)"), SQL_SUCCESS);
    }
    EXPECT_EQ(runAndDie(keyConnectString(file),
                        {"INSERT INTO K VALUES ('durante','c',2)", "DELETE FROM K WHERE TABELA = 'antes'"}, false),
              2);
    OdbcEnv env;
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
    OdbcStmt stmt(conn);
    EXPECT_EQ(stmt.query("SELECT TABELA FROM K"), (Rows{{"antes"}}));
    EXPECT_EQ(integrity(file), "ok");
}

TEST(DriverDurability, AReaderWithAnOpenResultDoesNotHoldUpTheWriter) {
    fs::path file = newKeyDatabase("leitores");
    OdbcEnv env;
    OdbcConn writer(env), reader(env);
    ASSERT_TRUE(writer.connect(keyConnectString(file)));
    ASSERT_TRUE(reader.connect(keyConnectString(file)));
    OdbcStmt write(writer), read(reader);
    ASSERT_EQ(write.exec(kCreate), SQL_SUCCESS);
    ASSERT_EQ(write.exec("INSERT INTO K VALUES ('a','c',1)"), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(read.handle(), (SQLCHAR*)"SELECT * FROM K", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(read.handle()), SQL_SUCCESS); // a result left open, as readers do
    EXPECT_EQ(write.exec("INSERT INTO K VALUES ('b','c',2)"), SQL_SUCCESS) << write.error();
    EXPECT_EQ(write.exec("DROP TABLE K"), SQL_SUCCESS) << write.error();
    EXPECT_EQ(SQLFetch(read.handle()), SQL_NO_DATA);

    // Nor does a reader that turned autocommit off and never commits, as pyodbc's readers do.
    ASSERT_EQ(write.exec(kCreate), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(reader.handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    SQLFreeStmt(read.handle(), SQL_CLOSE);
    EXPECT_EQ(read.query("SELECT count(*) FROM K"), (Rows{{"0"}}));
    EXPECT_EQ(write.exec("INSERT INTO K VALUES ('c','c',3)"), SQL_SUCCESS) << write.error();
    EXPECT_EQ(read.query("SELECT count(*) FROM K"), (Rows{{"1"}}));
}

TEST(DriverDurability, ANewDatabaseIgnoresTheJournalOfARemovedOne) {
    fs::path file = newKeyDatabase("recriado");
    {
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file)));
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS);
    }
    // Killed within a transaction: a live journal is left beside the file; then the file is removed.
    EXPECT_EQ(runAndDie(keyConnectString(file), {"INSERT INTO K VALUES ('velho','c',1)"}, false), 1);
    ASSERT_TRUE(fs::exists(file.string() + "-journal"));
    fs::remove(file);
    std::string error;
    ASSERT_TRUE(configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=" + file.string()}, &error)) << error;
    OdbcEnv env;
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
    OdbcStmt stmt(conn);
    ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS) << stmt.error();
    ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('novo','c',1)"), SQL_SUCCESS);
    EXPECT_EQ(stmt.query("SELECT TABELA FROM K"), (Rows{{"novo"}}));
    EXPECT_EQ(integrity(file), "ok");
}

// The journal is kept between commits only where a later writer of another
// user can still use it; elsewhere each writer makes and deletes its own. A
// kept journal holds nothing to play back, and a large transaction's journal
// is cut back afterwards.
TEST(DriverDurability, TheJournalIsKeptOnlyWhereEveryWriterCanUseIt) {
    struct Case {
        const char* folder;
        fs::perms mode;
        bool journalKept;
    };
    using P = fs::perms;
    const P shared = P::owner_all | P::group_all | P::others_read | P::others_exec;
    const Case cases[] = {
        {"privada", P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, true},
        {"grupo", shared, false},
        {"grupo-setgid", shared | P::set_gid, true},
        {"todos", P::all, false},
    };
    auto nothingToPlayBack = [](const fs::path& journal) {
        if (fs::file_size(journal) == 0)
            return true;
        std::ifstream in(journal, std::ios::binary);
        char magic[8] = {1};
        in.read(magic, sizeof magic);
        return in && std::all_of(std::begin(magic), std::end(magic), [](char c) { return c == 0; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::path file = newKeyDatabase(c.folder);
        fs::permissions(file.parent_path(), c.mode);
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS) << stmt.error();
        ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('a','c',1)"), SQL_SUCCESS) << stmt.error();
        const fs::path journal = file.string() + "-journal";
        EXPECT_EQ(fs::exists(journal), c.journalKept);
        if (!c.journalKept)
            continue;
        EXPECT_TRUE(nothingToPlayBack(journal));

        // Some 150 KiB of pages journaled by one DELETE.
        ASSERT_EQ(SQLSetConnectAttr(conn.handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                  SQL_SUCCESS);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('tabela_" + std::to_string(i) +
                                "','uma_coluna_de_nome_comprido'," + std::to_string(i % 3) + ")"),
                      SQL_SUCCESS);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.handle(), SQL_COMMIT), SQL_SUCCESS);
        ASSERT_EQ(stmt.exec("DELETE FROM K"), SQL_SUCCESS) << stmt.error();
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.handle(), SQL_COMMIT), SQL_SUCCESS);
        EXPECT_TRUE(nothingToPlayBack(journal));
        EXPECT_LE(fs::file_size(journal), 65536u);
    }
}

// A process killed within a transaction leaves a journal that must be played
// back before the file can be read. A reader that only reads, but may write
// the file and its folder, plays it back itself; one that may not is told
// plainly who must finish the update, and the file stays as it was.
// At the default FULL, a writer killed within its transaction has written
// nothing a reader must play back: one who may only read is not locked out.
TEST(DriverDurability, AWriterKilledBeforeItsCommitLocksNoReaderOut) {
    fs::path file = newKeyDatabase("antesdocommit");
    {
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file)));
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS);
        ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('antes','c',1)"), SQL_SUCCESS);
    }
    ASSERT_EQ(runAndDie(keyConnectString(file), {"DELETE FROM K", "INSERT INTO K VALUES ('durante','c',2)"}, false), 2);
    const fs::path folder = file.parent_path();
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(file, writable, fs::perm_options::remove);
    fs::permissions(folder, writable, fs::perm_options::remove);
    {
        Unprivileged nobody;
        OdbcEnv env;
        OdbcConn conn(env);
        EXPECT_TRUE(conn.connect(keyConnectString(file) + "READONLY=1;")) << conn.error();
        OdbcStmt stmt(conn);
        EXPECT_EQ(stmt.query("SELECT TABELA FROM K"), (Rows{{"antes"}}));
    }
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(integrity(file), "ok");
}

TEST(DriverDurability, AnUpdateCutShortIsFinishedByTheNextReaderThatMayWrite) {
    fs::path file = newKeyDatabase("interrompido");
    {
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file)));
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec(kCreate), SQL_SUCCESS);
        ASSERT_EQ(stmt.exec("INSERT INTO K VALUES ('antes','c',1)"), SQL_SUCCESS);
    }
    // SYNC=OFF: under FULL a journal counts as live only once it is synced, at
    // the commit, so a kill before that leaves nothing for a reader to play back.
    ASSERT_EQ(runAndDie(keyConnectString(file) + "SYNC=OFF;",
                        {"DELETE FROM K", "INSERT INTO K VALUES ('durante','c',2)"}, false),
              2);
    const fs::path folder = file.parent_path();
    const std::string readOnly = keyConnectString(file) + "READONLY=1;";
    {
        // Root may write anything: the reader is nobody then, for whom the modes bite.
        fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        Unprivileged nobody;
        OdbcEnv env;
        OdbcConn conn(env);
        EXPECT_FALSE(conn.connect(readOnly));
        EXPECT_THAT(conn.error(), AllOf(HasSubstr("holds an update that was interrupted"),
                                        HasSubstr("a user who may write the folder \"" + folder.string() + "\"")));
    }
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader == 0 ? "the reader that plays the journal back" : "the next reader");
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(readOnly)) << conn.error();
        OdbcStmt stmt(conn);
        EXPECT_EQ(stmt.query("SELECT TABELA FROM K"), (Rows{{"antes"}}));
        EXPECT_EQ(stmt.exec("INSERT INTO K VALUES ('x','c',3)"), SQL_ERROR) << "it still only reads";
    }
    EXPECT_EQ(integrity(file), "ok");
}

// Another program's write lock is waited for as long as BUSYTIMEOUT says (the
// connect string's value first, then the data source's), then the statement
// fails as busy: well before the default ten seconds would have passed.
TEST(DriverDurability, ALockedFileIsWaitedForAsLongAsBusyTimeoutSays) {
    const fs::path file = newKeyDatabase("ocupado");
    const std::string dir = file.parent_path().string() + "/";
    ASSERT_TRUE(
        configDataSource(ODBC_ADD_SYS_DSN, {"DSN=OCUPADO", "DEFAULTDIR=" + dir, "DBQ=VADIDIZU.MDB", "BUSYTIMEOUT=1"}));
    EXPECT_THAT(readFile(TestSandbox::instance().systemOdbcIni()), HasSubstr("BusyTimeout=1\n"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const std::string& cs : {keyConnectString(file) + "BUSYTIMEOUT=0;", keyConnectString(file) + "BUSYTIMEOUT=1;",
                                  std::string("DSN=OCUPADO")}) {
        OdbcEnv env;
        OdbcConn conn(env);
        const auto start = std::chrono::steady_clock::now();
        const bool connected = conn.connect(cs); // its first read already waits for the lock
        std::string state = connected ? "" : conn.error().substr(0, 5);
        if (connected) {
            OdbcStmt stmt(conn);
            EXPECT_FALSE(SQL_SUCCEEDED(stmt.exec(kCreate))) << cs;
            state = stmt.state();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9)) << cs;
        EXPECT_TRUE(state == "HYT00" || state == "08001") << cs << ": " << state;
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    OdbcEnv env;
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect("DSN=OCUPADO")) << conn.error();
    OdbcStmt stmt(conn);
    EXPECT_TRUE(SQL_SUCCEEDED(stmt.exec(kCreate))) << stmt.error();
}

// Another program holds the file's write lock while a statement's CREATE
// waits for it; cancel, asked from this thread until the call ends (a cancel
// before the call has begun is no cancel of it), ends the wait at once (HY008),
// far inside the BUSYTIMEOUT; the connection then works as before once the
// lock is gone.
namespace {
void expectCancelEndsTheWait(const std::string& name, SQLINTEGER odbcVersion,
                             const std::function<SQLRETURN(OdbcConn&, OdbcStmt&)>& cancel) {
    const fs::path file = newKeyDatabase(name);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    OdbcEnv env(odbcVersion);
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect(keyConnectString(file) + "BUSYTIMEOUT=3600;")) << conn.error();
    OdbcStmt stmt(conn);
    auto waiting = std::async(std::launch::async, [&] { return stmt.exec(kCreate); });
    bool ended = false;
    for (int i = 0; i < 1500 && !ended; ++i) {
        EXPECT_EQ(cancel(conn, stmt), SQL_SUCCESS);
        ended = waiting.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr); // lets a call that did not end go
    sqlite3_close(other);
    EXPECT_TRUE(ended);
    EXPECT_EQ(waiting.get(), SQL_ERROR);
    EXPECT_EQ(stmt.state(), "HY008") << stmt.error();
    EXPECT_TRUE(SQL_SUCCEEDED(stmt.exec(kCreate))) << stmt.error();
}
} // namespace

TEST(DriverDurability, ACancelEndsTheWaitForALockedFile) {
    expectCancelEndsTheWait("cancelado", SQL_OV_ODBC3,
                            [](OdbcConn&, OdbcStmt& stmt) { return SQLCancel(stmt.handle()); });
}

// ODBC 3.8's SQLCancelHandle, through unixODBC from another thread: on the
// statement as SQLCancel, on the connection it ends the wait of the call in
// progress on it.
TEST(DriverDurability, SQLCancelHandleEndsTheWaitForALockedFile) {
    {
        SCOPED_TRACE("statement");
        expectCancelEndsTheWait("cancelhandle-statement", SQL_OV_ODBC3_80, [](OdbcConn&, OdbcStmt& stmt) {
            return SQLCancelHandle(SQL_HANDLE_STMT, stmt.handle());
        });
    }
    SCOPED_TRACE("connection");
    expectCancelEndsTheWait("cancelhandle-connection", SQL_OV_ODBC3_80,
                            [](OdbcConn& conn, OdbcStmt&) { return SQLCancelHandle(SQL_HANDLE_DBC, conn.handle()); });
}

// A connect while another program keeps the file from being read does not
// wait for it (nothing could end that wait: the driver manager hands on a
// connection's SQLCancelHandle before it has loaded the driver, and crashes):
// the first statement reads the file, waiting as statements do, so that a
// SQLCancel ends the wait; once the lock is gone it reads the file as a connect
// would have, a file that is no key database refused then.
TEST(DriverDurability, AConnectLeavesTheWaitForALockedFileToTheFirstStatement) {
    const fs::path file = newKeyDatabase("conectando");
    const fs::path notKeys = file.parent_path() / "outro.db";
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(notKeys.c_str(), &plain), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(plain, "CREATE TABLE t (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(plain);
    for (const fs::path& held : {file, notKeys}) {
        SCOPED_TRACE(held.filename().string());
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(held.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        OdbcEnv env;
        OdbcConn conn(env);
        auto connecting =
            std::async(std::launch::async, [&] { return conn.connect(keyConnectString(held) + "BUSYTIMEOUT=3600;"); });
        // A safety net for a connect that would sit out the hour, not a timing.
        const bool returned = connecting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!returned)
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        ASSERT_TRUE(returned);
        ASSERT_TRUE(connecting.get()) << conn.error();
        OdbcStmt stmt(conn);
        auto waiting = std::async(std::launch::async, [&] { return stmt.exec(kCreate); });
        bool ended = false;
        for (int i = 0; i < 1500 && !ended; ++i) {
            SQLCancel(stmt.handle());
            ended = waiting.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_TRUE(ended);
        EXPECT_EQ(waiting.get(), SQL_ERROR);
        EXPECT_EQ(stmt.state(), "HY008") << stmt.error();
        if (held == file) {
            EXPECT_TRUE(SQL_SUCCEEDED(stmt.exec(kCreate))) << stmt.error();
        } else {
            EXPECT_EQ(stmt.exec(kCreate), SQL_ERROR);
            EXPECT_THAT(stmt.error(), AllOf(HasSubstr("08001"), HasSubstr("is not a key database"))) << stmt.error();
        }
    }
}

TEST(DriverDurability, ABusyTimeoutThatIsNoWholeNumberOfSecondsIsRefused) {
    const fs::path file = newKeyDatabase("prazo");
    for (const char* value : {"abc", "-1", "1.5", " 2", "86401", ""}) {
        OdbcEnv env;
        OdbcConn conn(env);
        EXPECT_FALSE(conn.connect(keyConnectString(file) + "BUSYTIMEOUT=" + value + ";")) << value;
        EXPECT_THAT(conn.error(), AllOf(HasSubstr("HY024"), HasSubstr("BUSYTIMEOUT"))) << value;
    }
}
