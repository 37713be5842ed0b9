// ConfigDSN through unixODBC's SQLConfigDataSource: creating key databases,
// adding, replacing and removing data sources, and the failures' texts.
#include "tests/driver/DriverTestSupport.h"
#include "tests/support/TestSandbox.h"

#include <fstream>
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace qdb::test;

namespace {

fs::path folder(const std::string& name) { return TestSandbox::instance().makeDir(name); }

// Opens an environment and a connection of its own for one attempt, so nothing is carried over
// from an earlier one. The message is copied out before both are destroyed.
bool connects(const std::string& connectString, std::string* error = nullptr) {
    OdbcEnv env;
    OdbcConn conn(env);
    bool ok = conn.connect(connectString);
    if (error)
        *error = conn.error();
    return ok;
}

// Reads the file afresh at each call. A string kept from it is a snapshot and must be fetched
// again after a change.
std::string systemIni() { return readFile(TestSandbox::instance().systemOdbcIni()); }

// dir must end in a slash, because the file name is simply appended: /a/ gives
// DBQ=/a/VADIDIZU.MDB. The file itself is not created.
std::vector<std::string> addEntries(const std::string& dir) {
    return {"DESCRIPTION=DSN para acessar VadidiZU.MDB", "DSN=VADIDIZU", "DEFAULTDIR=" + dir,
            "DBQ=" + dir + "VADIDIZU.MDB"};
}

// Runs f as an unprivileged user when the tests run as root (root may write
// any file); gives f's answer and message.
std::pair<bool, std::string> asOrdinaryUser(const std::function<bool(std::string*)>& f) {
    // Without root the current user is ordinary already, and f runs in this process.
    if (geteuid() != 0) {
        std::string message;
        bool ok = f(&message);
        return {ok, message};
    }
    // The sandbox must be reachable by that user.
    fs::permissions(TestSandbox::instance().root(), fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
    // Both folders become 0755: others may enter and read but not create files. The test of a
    // folder that may not be written relies on this.
    fs::permissions(TestSandbox::instance().odbcDir(), fs::perms::owner_all | fs::perms::others_read |
                                                           fs::perms::others_exec | fs::perms::group_read |
                                                           fs::perms::group_exec);
    // The child works on a copy of this process's memory, so what f changes there is lost to the
    // parent. The pipe is the way its answer comes back.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {true, "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The group goes first, because a process that has given up root may no longer change it.
        // On failure nothing is written, and the parent sees an empty answer.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        std::string message;
        bool ok = f(&message);
        // One character for the result, then the message: a refusal arrives as 0 followed by its
        // text.
        std::string answer = (ok ? "1" : "0") + message;
        ssize_t ignored = write(pipeFds[1], answer.data(), answer.size());
        (void)ignored;
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // program, which would otherwise run here as well as in the parent.
        _exit(0);
    }
    // The parent must close its own writing end, or the read below would never see the end of the
    // data. After a failed fork this leaves no writer, so the answer is empty.
    close(pipeFds[1]);
    std::string answer;
    char buffer[1024];
    ssize_t n;
    // A long message comes in several pieces, so it is gathered until the end. This happens before
    // the wait: a child blocked on a full pipe would never exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Trouble in the helper itself counts as true, so a test that expects a refusal fails and
    // shows this text. A test that expects success must check the effect too, as the comparison of
    // the ini file does.
    if (answer.empty())
        return {true, "the unprivileged child failed"};
    return {answer[0] == '1', answer.substr(1)};
}

} // namespace

// For each way of writing the path, creates the file through the installer, then connects to it
// and lists its tables, so the file must be usable and not merely present.
TEST(DriverSetup, CreateDbMakesAnEmptyKeyDatabaseForEveryPathForm) {
    struct Case {
        const char* folder;
        bool quoted;
        const char* suffix;
    } cases[] = {
        {"plain", false, ""},
        {"Meus Dados", true, ""},
        {"Meus Dados 2", false, ""},     // blanks without quotes: the whole value is the path
        {"Com Ordem", true, " General"}, // Access's optional sort order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::path file = folder(c.folder) / "VADIDIZU.MDB";
        // The suffix applies to the quoted form only, where the closing quote shows where the path
        // ends: "/x/Com Ordem/VADIDIZU.MDB" General.
        std::string value = c.quoted ? "\"" + file.string() + "\"" + c.suffix : file.string();
        std::string error;
        ASSERT_TRUE(configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=" + value}, &error)) << error;
        ASSERT_TRUE(fs::exists(file));
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(file))) << conn.error();
        OdbcStmt stmt(conn);
        // With no filter at all, an empty list means that not even a table of the driver's own
        // shows.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt.handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)));
        EXPECT_TRUE(stmt.fetchAll().empty());
    }
}

// Tried on a file that is no database and on a real one. The first must be refused because it
// exists, and its bytes must be unchanged.
TEST(DriverSetup, CreateDbNeverOverwritesAnExistingFile) {
    fs::path file = folder("existing") / "VADIDIZU.MDB";
    writeFile(file, "precious");
    std::string error;
    EXPECT_FALSE(configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=" + file.string()}, &error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_NE(error.find("[Quibel][Key Database Driver]"), std::string::npos) << error;
    EXPECT_EQ(readFile(file), "precious");

    // A key database with a table keeps it.
    fs::path keyFile = newKeyDatabase("existing key");
    {
        // The block ends this connection before the file is offered to CREATE_DB.
        OdbcEnv env;
        OdbcConn conn(env);
        ASSERT_TRUE(conn.connect(keyConnectString(keyFile)));
        OdbcStmt stmt(conn);
        ASSERT_EQ(stmt.exec("CREATE TABLE KEEP (A SHORT)"), SQL_SUCCESS);
    }
    EXPECT_FALSE(configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=" + keyFile.string()}));
    OdbcEnv env;
    OdbcConn conn(env);
    ASSERT_TRUE(conn.connect(keyConnectString(keyFile)));
    OdbcStmt stmt(conn);
    // The zero is not the point but that the query runs: in a newly made file KEEP would not
    // exist.
    EXPECT_EQ(stmt.query("SELECT count(*) FROM KEEP"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// The message must name the folder, not the file in it, and tell a missing folder from a plain
// file in its place.
TEST(DriverSetup, CreateDbWhereNoFolderIsSaysSo) {
    const fs::path root = TestSandbox::instance().root();
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the cases use it.
    std::ofstream(root / "a file") << "x";
    const struct {
        fs::path folder;
        std::string says;
    } cases[] = {
        {root / "no such folder", "does not exist"},
        {root / "a file", "is a file, not a folder"},
    };
    for (const auto& c : cases) {
        const fs::path file = c.folder / "VADIDIZU.MDB";
        std::string error;
        DWORD code = 0;
        EXPECT_FALSE(configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=\"" + file.string() + "\""}, &error, &code));
        EXPECT_NE(error.find("\"" + c.folder.string() + "\" " + c.says), std::string::npos) << error;
        EXPECT_EQ(code, DWORD(ODBC_ERROR_INVALID_PATH)) << error;
        // For a path that leads through a plain file, exists answers false and does not throw.
        EXPECT_FALSE(fs::exists(file));
    }
}

// One data source through its life: added, used, replaced, removed, and removed once more.
TEST(DriverSetup, AddReplaceAndRemoveTheSystemDataSource) {
    std::string dir = folder("Dados com brancos").string() + "/";
    newKeyDatabase("Dados com brancos");
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
    std::string ini = systemIni();
    // The driver's line follows the section header directly. Keywords arrive in capitals and are
    // stored as Description and DefaultDir, while the values keep their own case.
    EXPECT_NE(ini.find("[VADIDIZU]\nDriver=Microsoft Access Driver (*.mdb)\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Description=DSN para acessar VadidiZU.MDB\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DefaultDir=" + dir + "\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DBQ=" + dir + "VADIDIZU.MDB\n"), std::string::npos) << ini;
    std::string error;
    EXPECT_TRUE(connects("DSN=VADIDIZU", &error)) << error;
    // The user file is left alone.
    EXPECT_EQ(readFile(TestSandbox::instance().odbcDir() / "user-odbc.ini"), "");

    // Adding again replaces the data source.
    std::string other = folder("outra").string() + "/";
    // No database is made in this folder, so adding a data source does not depend on its file
    // being there.
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(other)));
    ini = systemIni();
    // The first and the last header are at the same place, so the section was replaced and not
    // added a second time. The DBQ check below shows that it is there.
    EXPECT_EQ(ini.find("[VADIDIZU]"), ini.rfind("[VADIDIZU]")) << ini;
    EXPECT_NE(ini.find("DBQ=" + other + "VADIDIZU.MDB\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(dir), std::string::npos) << ini;

    ASSERT_TRUE(configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}));
    EXPECT_EQ(systemIni().find("VADIDIZU"), std::string::npos);
    // Removing what is not there changes nothing and is no failure.
    EXPECT_TRUE(configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}));
}

// Configuring merges: the description changes and DBQ stays, where adding would replace the
// section. It does not create either, so an unknown name is an error.
TEST(DriverSetup, ConfigureChangesTheGivenKeysOnly) {
    std::string dir = folder("config").string() + "/";
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir)));
    ASSERT_TRUE(configDataSource(ODBC_CONFIG_SYS_DSN, {"DSN=VADIDIZU", "DESCRIPTION=outra descrição"}));
    std::string ini = systemIni();
    EXPECT_NE(ini.find("Description=outra descrição\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DBQ=" + dir + "VADIDIZU.MDB\n"), std::string::npos) << ini;
    std::string error;
    EXPECT_FALSE(configDataSource(ODBC_CONFIG_SYS_DSN, {"DSN=NENHUM", "DESCRIPTION=x"}, &error));
    EXPECT_NE(error.find("no data source \"NENHUM\""), std::string::npos) << error;
}

TEST(DriverSetup, AMissingSystemFileIsCreatedFirst) {
    fs::remove(TestSandbox::instance().systemOdbcIni());
    ASSERT_TRUE(configDataSource(ODBC_ADD_SYS_DSN, addEntries(folder("criado").string() + "/")));
    EXPECT_NE(systemIni().find("[VADIDIZU]"), std::string::npos);
}

TEST(DriverSetup, UserRequestsEditTheUserFile) {
    ASSERT_TRUE(configDataSource(ODBC_ADD_DSN, addEntries(folder("usuario").string() + "/")));
    EXPECT_NE(readFile(TestSandbox::instance().odbcDir() / "user-odbc.ini").find("[VADIDIZU]"), std::string::npos);
    EXPECT_EQ(systemIni().find("VADIDIZU"), std::string::npos);
    ASSERT_TRUE(configDataSource(ODBC_REMOVE_DSN, {"DSN=VADIDIZU"}));
    EXPECT_EQ(readFile(TestSandbox::instance().odbcDir() / "user-odbc.ini").find("VADIDIZU"), std::string::npos);
}

// The file ends up readable by everyone and writable by no one. Root would write it anyway, hence
// the detour through asOrdinaryUser.
TEST(DriverSetup, ASystemFileThisUserMayNotWriteIsReported) {
    auto ini = TestSandbox::instance().systemOdbcIni();
    // The contents are written before the permissions are taken away, as an ordinary user could
    // not write them afterwards.
    writeFile(ini, "[OUTRO]\nDriver=x\n");
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string dir = folder("sem permissao").string() + "/";
    auto [ok, message] =
        asOrdinaryUser([&](std::string* error) { return configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir), error); });
    EXPECT_FALSE(ok);
    EXPECT_NE(message.find("may not write the system data source file \"" + ini.string() + "\""), std::string::npos)
        << message;
    EXPECT_EQ(readFile(ini), "[OUTRO]\nDriver=x\n");
}

// Run as root, the file belongs to user 65534 and its folder does not, so a new file cannot be put
// beside it and renamed over it. Run as anyone else, the contents alone are checked.
TEST(DriverSetup, AUserWhoMayWriteTheFileButNotItsFolderStillChangesIt) {
    auto ini = TestSandbox::instance().systemOdbcIni();
    // The comment and the blanks around the equals sign are there to be kept: an edit may not
    // reformat other sections.
    writeFile(ini, "; outros\n[OUTRO]\nDriver = x\n");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    std::string dir = folder("sem pasta").string() + "/";
    auto [ok, message] =
        asOrdinaryUser([&](std::string* error) { return configDataSource(ODBC_ADD_SYS_DSN, addEntries(dir), error); });
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(readFile(ini), "; outros\n[OUTRO]\nDriver = x\n\n[VADIDIZU]\nDriver=Microsoft Access Driver (*.mdb)\n"
                             "Description=DSN para acessar VadidiZU.MDB\nDefaultDir=" +
                                 dir + "\nDBQ=" + dir + "VADIDIZU.MDB\n\n");
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    if (geteuid() == 0) {
        EXPECT_EQ(after.st_ino, before.st_ino); // rewritten in place: no temporary file could be made
    }
    // Assigns to the two names bound above, so each check below is about the removal.
    std::tie(ok, message) = asOrdinaryUser(
        [&](std::string* error) { return configDataSource(ODBC_REMOVE_SYS_DSN, {"DSN=VADIDIZU"}, error); });
    EXPECT_TRUE(ok) << message;
    // Adding had put a blank line before its section and one after it. Removal takes the section
    // with the latter, and the blank line before it stays.
    EXPECT_EQ(readFile(ini), "; outros\n[OUTRO]\nDriver = x\n\n");
}

// A request is checked before anything is written, so a valid name with a bad keyword after it
// leaves no trace. Brackets in a name would break the section header, and a line break in a value
// could start a section of its own.
TEST(DriverSetup, RefusedRequestsSayWhy) {
    struct Case {
        unsigned short request;
        std::vector<std::string> entries;
        const char* expected;
    } cases[] = {
        {ODBC_ADD_SYS_DSN, {"DBQ=/x.mdb"}, "No data source name"},
        {ODBC_ADD_SYS_DSN, {"DSN=A[B]", "DBQ=/x.mdb"}, "not a valid data source name"},
        {ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "COLOR=blue"}, "Unknown keyword \"COLOR\""},
        {ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "SYNC=SOMETIMES"}, "SYNC must be OFF, NORMAL or FULL"},
        {ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "BUSYTIMEOUT=10s"}, "BUSYTIMEOUT must be a whole number of seconds"},
        {ODBC_ADD_SYS_DSN, {"DSN=VADIDIZU", "DESCRIPTION=um\n[OUTRO]\nDriver=x"}, "DESCRIPTION holds a line break"},
        {ODBC_CONFIG_SYS_DSN, {"CREATE_DB=\"/tmp/unterminated"}, "closing quotation mark"},
        {ODBC_CONFIG_SYS_DSN, {"CREATE_DB="}, "names no file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(configDataSource(c.request, c.entries, &error)) << c.expected;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // Covers the cases together: none of them may have left a section behind, not even part of
    // one.
    EXPECT_EQ(systemIni().find("VADIDIZU"), std::string::npos);
}
