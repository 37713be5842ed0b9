// The data source "VADIDIZU" and the key database file, through the real
// unixODBC installer and our key database driver.
#include "keydb/KeyDatabase.h"
#include "odbc/modQODBC.h"
#include "tests/keydb/KeydbSupport.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace qdb;
using qdb::test::readFile;
using qdb::test::TestSandbox;
using qdb::test::Unprivileged;

namespace {

// The expected lists carry the s suffix because a plain literal would stop at its first NUL. One
// NUL ends each entry and a second ends the list. DEFAULTDIR and DBQ keep blanks, quotes and
// semicolons exactly as given, while CREATE_DB is trimmed first and then put in quotes only if a
// blank remains: "   /dados/VADIDIZU.MDB  " comes out bare, "  /meus dados/VADIDIZU.MDB " comes
// out quoted.
TEST(KeydbAttributes, ListsAreNulSeparatedAndNeverQuoted) {
    struct Case {
        std::string list;
        std::string expected;
    } cases[] = {
        {RemoveKeyDataSourceAttributes(), "DSN=VADIDIZU\0\0"s},
        {AddKeyDataSourceAttributes("/dados/"),
         "DESCRIPTION=DSN para acessar VadidiZU.MDB\0DSN=VADIDIZU\0DEFAULTDIR=/dados/\0"
         "DBQ=/dados/VADIDIZU.MDB\0\0"s},
        {AddKeyDataSourceAttributes("/meus dados/\"x\";/"),
         "DESCRIPTION=DSN para acessar VadidiZU.MDB\0DSN=VADIDIZU\0"
         "DEFAULTDIR=/meus dados/\"x\";/\0DBQ=/meus dados/\"x\";/VADIDIZU.MDB\0\0"s},
        {CreateAccessDatabaseAttributes("/dados/VADIDIZU.MDB"),
         "CREATE_DB=/dados/VADIDIZU.MDB\0\0"s},
        {CreateAccessDatabaseAttributes("/meus dados/VADIDIZU.MDB"),
         "CREATE_DB=\"/meus dados/VADIDIZU.MDB\"\0\0"s},
        {CreateAccessDatabaseAttributes("   /dados/VADIDIZU.MDB  "),
         "CREATE_DB=/dados/VADIDIZU.MDB\0\0"s},
        {CreateAccessDatabaseAttributes("  /meus dados/VADIDIZU.MDB "),
         "CREATE_DB=\"/meus dados/VADIDIZU.MDB\"\0\0"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.list, c.expected);
}

// The installer hands our lists to the driver's ConfigDSN as they are, with the
// system requests turned into plain ones under the system configuration mode.
TEST(KeydbConfigDSN, ReceivesTheListsUnchanged) {
    // The installer looks up a driver's setup library in odbcinst.ini, so pointing Setup= at the
    // recording library is enough to intercept the calls below.
    const fs::path odbcinst = TestSandbox::instance().odbcDir() / "odbcinst.ini";
    std::string registrations = readFile(odbcinst);
    const std::string setup = "Setup=" + TestSandbox::keyDriverPath();
    // Must stop the test here: with npos as its position the replace below would throw instead of
    // giving a plain failure.
    ASSERT_NE(registrations.find(setup), std::string::npos);
    registrations.replace(registrations.find(setup), setup.size(),
                          std::string("Setup=") + QDB_RECORDING_SETUP);
    qdb::test::writeFile(odbcinst, registrations);
    const fs::path recording = TestSandbox::instance().root() / "configdsn.txt";
    // Set before the first request, because the recording library refuses every ConfigDSN call
    // while this variable is missing.
    setenv("QDB_RECORDING_FILE", recording.c_str(), 1);

    // The recorder appends to its file, so the order of these three calls is the order of the
    // records compared below.
    EXPECT_TRUE(AddKeyDataSource("/srv/meus dados/"));
    EXPECT_TRUE(RemoveKeyDataSource());
    EXPECT_TRUE(CreateAccessDatabase(" /srv/meus dados/VADIDIZU.MDB "));

    const std::string driver = " mode=2 driver=Microsoft Access Driver (*.mdb)\n";
    // The records follow the calls: 1 for the add, 3 for the removal, 2 for the creation. The
    // recorder writes a list up to and including its closing NUL, then a newline. "DSN=VADIDIZU"
    // is 12 characters, so with its own NUL and the closing one 14 bytes are written before that
    // newline.
    EXPECT_EQ(readFile(recording),
              "request=1" + driver +
                  "DESCRIPTION=DSN para acessar VadidiZU.MDB\0DSN=VADIDIZU\0"
                  "DEFAULTDIR=/srv/meus dados/\0DBQ=/srv/meus dados/VADIDIZU.MDB\0\0\n"s +
                  "request=3" + driver + "DSN=VADIDIZU\0\0\n"s + "request=2" + driver +
                  "CREATE_DB=\"/srv/meus dados/VADIDIZU.MDB\"\0\0\n"s);
}

// A value that would end the entry early or start a line of its own in
// odbc.ini never reaches the installer.
TEST(KeydbConfigDSN, RefusesValuesThatWouldChangeTheRequest) {
    // Written out as it stands, this folder would put a Driver= line of its own into the entry.
    EXPECT_FALSE(AddKeyDataSource("/srv/x\nDriver=/tmp/evil.so\n/"));
    // The s suffix keeps the NUL and what follows it; without it the function would receive just
    // "/srv/x" and the case would test nothing.
    EXPECT_FALSE(AddKeyDataSource("/srv/x\0y/"s));
    EXPECT_FALSE(CreateAccessDatabase("/srv/x\r/VADIDIZU.MDB"));
    // The file is empty when the test begins and must still be so, which shows that the refusal
    // comes before anything is written.
    EXPECT_EQ(readFile(TestSandbox::instance().systemOdbcIni()), "");
}

// Shared ground for the tests that go through the real installer and driver: the system odbc.ini,
// and a way to look inside a database either by data source name or by file.
class KeydbDataSource : public testing::Test {
protected:
    fs::path odbcIni = TestSandbox::instance().systemOdbcIni();

    // Connects, runs a statement when given one, and lists the tables.
    std::string openAndList(const std::string& connectString, const std::string& sql = "") {
        using namespace modQODBC;
        SQLHENV henv = SQL_NULL_HENV;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        // The guard is given the handles while they are still null, ahead of the first allocation,
        // so that it covers every early return below.
        HandleGuard guard(henv, hdbc, hstmt);
        std::string text;
        bool moreData = false;
        // The order is fixed, since each call needs the handle made by an earlier one, and ||
        // stops at the first failure with its reason in text. Failures come back as words rather
        // than brackets, so a comparison with "" or "[T1]" fails and prints the reason.
        if (!ODBCAllocEnv(henv, text) || !ODBCAllocConnect(henv, hdbc, text) ||
            !ODBCDriverConnect(hdbc, connectString, text) || !ODBCAllocStmt(hdbc, hstmt, text))
            return "no connection: " + text;
        // The statement is closed after it has run because the same handle is used next for the
        // table listing, which ODBC refuses while a cursor is open on it.
        if (!sql.empty() &&
            (!ODBCExecDirect(hstmt, sql, text, moreData) || !ODBCCloseStmt(hstmt, text)))
            return "failed: " + text;
        if (!ODBCTables(hstmt, "", "", "", "TABLE", text))
            return "no tables: " + text;
        std::string names;
        while (ODBCFetch(hstmt, text) == 1) {
            std::string name;
            bool isNull = false;
            // Column 3 of the ODBC table listing is the table's name. Tables T1 and T2 would give
            // "[T1][T2]", an empty database gives "".
            ODBCGetText(hstmt, 3, name, isNull, text);
            names += "[" + name + "]";
        }
        return names;
    }

    // Names the driver and file directly, so the connection does not depend on any entry in
    // odbc.ini. The braces keep the driver name together, whatever punctuation it holds.
    static std::string byFile(const fs::path& file) {
        return std::string("DRIVER={") + kKeyDriverName + "};DBQ=" + file.string();
    }
};

// Follows one data source through its life: added for one folder, pointed at another, used, and
// removed.
TEST_F(KeydbDataSource, AddReplaceAndRemoveVadidizu) {
    // Both folders need the closing slash, because the file name is appended to them directly.
    const std::string first = TestSandbox::instance().makeDir("primeiro").string() + "/";
    const std::string second = TestSandbox::instance().makeDir("meus dados").string() + "/";
    ASSERT_TRUE(CreateAccessDatabase(second + "VADIDIZU.MDB")) << LastInstallerError();

    // Registering does not ask for the file to exist: the database was created in the second
    // folder only.
    ASSERT_TRUE(AddKeyDataSource(first)) << LastInstallerError();
    EXPECT_EQ(qdb::test::readIni(odbcIni).at("VADIDIZU").at("dbq"), first + "VADIDIZU.MDB");

    // The rebuild's way of pointing it elsewhere: remove, then add.
    ASSERT_TRUE(RemoveKeyDataSource()) << LastInstallerError();
    ASSERT_TRUE(AddKeyDataSource(second)) << LastInstallerError();
    const auto sections = qdb::test::readIni(odbcIni);
    ASSERT_EQ(sections.count("VADIDIZU"), 1u);
    const auto& dsn = sections.at("VADIDIZU");
    EXPECT_EQ(dsn.at("driver"), kKeyDriverName);
    EXPECT_EQ(dsn.at("description"), "DSN para acessar VadidiZU.MDB");
    EXPECT_EQ(dsn.at("defaultdir"), second);
    EXPECT_EQ(dsn.at("dbq"), second + "VADIDIZU.MDB");

    // It leads to that file: a table made through it is in the file.
    EXPECT_EQ(openAndList("DSN=VADIDIZU", "CREATE TABLE T1 ( TABELA CHAR(40) NOT NULL )"), "[T1]");
    // Opened by file this time, without the data source, so the table can be seen only if the
    // statement above reached this very file.
    EXPECT_EQ(openAndList(byFile(second + "VADIDIZU.MDB")), "[T1]");

    ASSERT_TRUE(RemoveKeyDataSource()) << LastInstallerError();
    EXPECT_EQ(qdb::test::readIni(odbcIni).count("VADIDIZU"), 0u);
    // Asked in a fresh process: unixODBC caches what it read from odbc.ini in
    // this one.
    int status = 0;
    // Standard input comes from /dev/null so that isql cannot wait for commands, and the error
    // output is joined to the answer so that the state code can be found in it.
    const std::string answer = qdb::test::run("isql -b -v VADIDIZU </dev/null 2>&1", &status);
    EXPECT_NE(status, 0);
    // IM002 is the driver manager's state for a data source name it cannot find, so the refusal is
    // due to the missing entry and not to a driver failing on the file.
    EXPECT_NE(answer.find("[IM002]"), std::string::npos) << answer;
}

TEST_F(KeydbDataSource, CreateDbMakesAnEmptyDatabaseTheDriverOpens) {
    const fs::path plain = TestSandbox::instance().makeDir("dados");
    const fs::path blanks = TestSandbox::instance().makeDir("meus dados");
    // The argument is what the caller passes, the file is where the database must appear. In the
    // third case they differ: the outer blanks must not become part of the name, while the blank
    // inside the folder name must survive.
    struct Case {
        std::string argument;
        fs::path file;
    } cases[] = {
        {(plain / "VADIDIZU.MDB").string(), plain / "VADIDIZU.MDB"},
        {(blanks / "VADIDIZU.MDB").string(), blanks / "VADIDIZU.MDB"},
        {"  " + (blanks / "OUTRO.MDB").string() + "  ", blanks / "OUTRO.MDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ASSERT_TRUE(CreateAccessDatabase(c.argument)) << LastInstallerError();
        EXPECT_TRUE(fs::is_regular_file(c.file));
        // An empty answer proves two things, that the driver could open the file and that it holds
        // no tables; a failed connection would return its error text.
        EXPECT_EQ(openAndList(byFile(c.file)), "");
    }
}

TEST_F(KeydbDataSource, CreateDbRefusesAnExistingFileAndAMissingFolder) {
    const fs::path dir = TestSandbox::instance().makeDir("dados");
    const fs::path existing = dir / "VADIDIZU.MDB";
    // Recognisable contents, so that the check below would notice the file being emptied or
    // replaced and not only deleted.
    qdb::test::writeFile(existing, "not to be lost");
    EXPECT_FALSE(CreateAccessDatabase(existing.string()));
    EXPECT_NE(LastInstallerError(), "");
    EXPECT_EQ(readFile(existing), "not to be lost");

    EXPECT_FALSE(CreateAccessDatabase((dir / "nada" / "VADIDIZU.MDB").string()));
    EXPECT_NE(LastInstallerError(), "");
    // The missing folder must not be made on the way to the failure.
    EXPECT_FALSE(fs::exists(dir / "nada"));
}

TEST_F(KeydbDataSource, UnwritableOdbcIniFailsWithAReadableText) {
    // Root ignores file modes, so this has an effect only together with the change of user below.
    fs::permissions(odbcIni,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string dir = TestSandbox::instance().makeDir("dados").string() + "/";
    // Declared outside the block so that the text, fetched right after the failed call, outlives
    // the change of user.
    std::string message;
    {
        Unprivileged asUser;
        EXPECT_FALSE(AddKeyDataSource(dir));
        message = LastInstallerError();
    }
    EXPECT_NE(message.find(odbcIni.string()), std::string::npos) << message;
    EXPECT_EQ(readFile(odbcIni), "");
}

// An ordinary user's removal: the system file may not be written, and the
// rebuild may have given this user a "VADIDIZU" of its own, which would go on
// naming the deleted file.
TEST_F(KeydbDataSource, RemovalTakesOursFromEitherFileAndNeedsNoWriteWhereThereIsNone) {
    const fs::path userIni = TestSandbox::instance().odbcDir() / "user-odbc.ini";
    const std::string ours =
        std::string("[VADIDIZU]\nDriver=") + kKeyDriverName + "\nDBQ=/srv/dados/VADIDIZU.MDB\n";
    // Same section name but another driver. The removal must go by the Driver line, or it would
    // take away a data source that is not ours.
    const std::string anothers = "[VADIDIZU]\nDriver=SQLite3\nDatabase=/srv/outro.db\n";
    // The field removed is the expected return value; systemHasIt and userHasIt say whether a
    // [VADIDIZU] section is left in each file. Finding nothing to remove counts as success, even
    // with a read-only system file; only an entry of ours that cannot be taken out gives false.
    struct Case {
        const char* what;
        std::string system;
        bool systemWritable;
        std::string user;
        bool removed;
        bool systemHasIt;
        bool userHasIt;
    } cases[] = {
        {"ours in the user file, none in the system's", "", false, ours, true, false, false},
        {"none anywhere", "", false, "", true, false, false},
        {"ours in the system file", ours, true, "", true, false, false},
        {"ours in both", ours, true, ours, true, false, false},
        {"another driver's in the user file stays", "", true, anothers, true, false, true},
        {"ours in a system file this user may not write", ours, false, "", false, true, false},
    };
    using ClearFn = void (*)();
    // Looked up by name at run time, so the test still links and runs with a unixODBC that does
    // not export this function; the pointer is then null and the call is skipped.
    const auto clear = reinterpret_cast<ClearFn>(dlsym(RTLD_DEFAULT, "__clear_ini_cache"));
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qdb::test::writeFile(odbcIni, c.system);
        // The files are written before the change of user, so a writable one needs its mode opened
        // to everybody for the removal to edit it.
        fs::permissions(odbcIni, c.systemWritable ? fs::perms::all : readable);
        qdb::test::writeFile(userIni, c.user);
        fs::permissions(userIni, fs::perms::all);
        if (clear)
            clear(); // unixODBC would go on reading the files as they were
        bool removed = false;
        {
            Unprivileged asUser;
            removed = RemoveKeyDataSource();
        }
        EXPECT_EQ(removed, c.removed) << LastInstallerError();
        EXPECT_EQ(readFile(odbcIni).find("[VADIDIZU]") != std::string::npos, c.systemHasIt);
        EXPECT_EQ(readFile(userIni).find("[VADIDIZU]") != std::string::npos, c.userHasIt);
    }
    // Later tests use the same sandbox and expect an empty odbc.ini, so modes and contents are put
    // back.
    fs::permissions(odbcIni, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(userIni, fs::perms::owner_read | fs::perms::owner_write);
    qdb::test::writeFile(odbcIni, "");
    qdb::test::writeFile(userIni, "");
}

TEST(KeydbDeleteFile, DeletesOnlyAFileItMayDelete) {
    const fs::path dir = TestSandbox::instance().makeDir("dados");
    const fs::path file = dir / "VADIDIZU.MDB";
    qdb::test::writeFile(file, "x");
    EXPECT_TRUE(DeleteFile(file.string()));
    EXPECT_FALSE(fs::exists(file));

    EXPECT_FALSE(DeleteFile(file.string())); // already gone
    EXPECT_FALSE(DeleteFile(""));
    const fs::path folder = TestSandbox::instance().makeDir("dados/sub");
    // An empty folder could be removed by a general delete call, so this makes sure that only
    // files are accepted.
    EXPECT_FALSE(DeleteFile(folder.string()));
    EXPECT_TRUE(fs::is_directory(folder));

    // A read-only folder keeps its file.
    qdb::test::writeFile(file, "x");
    // Deleting a file takes write permission on its folder, not on the file itself, so it is the
    // folder that loses it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    {
        Unprivileged asUser;
        EXPECT_FALSE(DeleteFile(file.string()));
    }
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
