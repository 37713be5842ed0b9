// Start-up's key database check, the file lookup and the number rule.
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "tests/keydb/KeydbSupport.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using qdb::SettingsStore;
using qdb::test::TestSandbox;
using qdb::test::writeFile;
using testing::HasSubstr;

namespace {

// Runs the start-up check of the key database against a real settings file and real folders, and
// tries the path lookup and the number and blank rules beside it. Each case of the table tests
// empties the disk with SetUp, registers two systems with connect strings, stores a path if it has
// one, runs CheckKeyDatabaseAtStartup and reads the strings back. The outcome shows in the
// returned state and reason, in the global KeyDatabaseDir and in the strings left in the store.
class AppStartup : public testing::Test {
protected:
    fs::path file = TestSandbox::instance().settingsFile();
    SettingsStore store{file};
    fs::path dir = TestSandbox::instance().makeDir("keydb");

    void SetUp() override {
        std::error_code ignored;
        fs::remove_all(file.parent_path(), ignored);
        fs::remove_all(dir, ignored);
        fs::create_directories(dir);
        // KeyDatabaseDir is a global; a value no case expects shows that the check really set it,
        // even to the empty string.
        qdb::KeyDatabaseDir = "untouched";
    }

    void RegisterSystemsWithKeyStrings() {
        store.AddSystem("Vendas");
        store.AddSystem(" Estoque "); // callers trim the registered names
        store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
        // Saved under the trimmed name, so the check reaches this string only if it trims "
        // Estoque " first.
        store.SaveSetting("Estoque", "Connect", "PK Connect String", "DSN=VADIDIZU");
        store.SaveSetting("Vendas", "Connect", "Connect String", "DSN=Vendas");
    }

    bool KeyStringsKept() {
        // Saved as "Connect" and read as "CONNECT": the store has to match the name without regard
        // to case, or these strings would look cleared.
        bool vendas = store.GetSetting("Vendas", "CONNECT", "PK Connect String", "") != "";
        bool estoque = store.GetSetting("Estoque", "CONNECT", "PK Connect String", "") != "";
        EXPECT_EQ(vendas, estoque);
        EXPECT_EQ(store.GetSetting("Vendas", "Connect", "Connect String", ""), "DSN=Vendas");
        return vendas;
    }
};

// The connect strings are cleared only where the key database is truly
// absent: a folder that cannot be looked at, or something at the path that is
// no file, is told apart and clears nothing.
TEST_F(AppStartup, FindsTheKeyDatabaseOrClearsTheKeyConnectStrings) {
    using Lookup = qdb::KeyDatabaseLookup;
    const std::string d = dir.string();
    struct Case {
        const char* what;
        std::optional<std::string> setting; // nullopt: nothing stored
        std::vector<std::string> files;     // made in dir; a trailing "/" makes a folder,
                                            // a trailing "@" a link to itself
        std::string expectedDir;
        Lookup::State state;
        // Looked for as a part of the lookup's reason; "" is part of any text, so the rows with ""
        // leave the reason unchecked.
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no setting", std::nullopt, {"VADIDIZU.MDB"}, "", Lookup::Absent, ""},
        {"blanks only", "    ", {"VADIDIZU.MDB"}, "", Lookup::Absent, ""},
        {"without final slash", d, {"VADIDIZU.MDB"}, d + "/", Lookup::Present, ""},
        {"with final slash", d + "/", {"VADIDIZU.MDB"}, d + "/", Lookup::Present, ""},
        {"blanks around", "  " + d + "  ", {"VADIDIZU.MDB"}, d + "/", Lookup::Present, ""},
        {"file in other case", d, {"VadidiZU.mdb"}, d + "/", Lookup::Present, ""},
        {"hidden file only", d, {".VADIDIZU.MDB"}, d + "/", Lookup::Absent, ""},
        {"no file", d, {"OTHER.MDB"}, d + "/", Lookup::Absent, ""},
        {"directory of that name", d, {"VADIDIZU.MDB/"}, d + "/", Lookup::NotAFile, "é uma pasta"},
        {"a link to itself",
         d,
         {"VADIDIZU.MDB@"},
         d + "/",
         Lookup::Unreachable,
         "Too many levels of symbolic links"},
        {"missing directory",
         d + "/missing",
         {},
         d + "/missing/",
         Lookup::Unreachable,
         "a pasta " + d + "/missing não pode ser lida (No such file or directory)"},
        {"path through a file",
         d + "/plain.txt",
         {"plain.txt"},
         d + "/plain.txt/",
         Lookup::Unreachable,
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework runs SetUp once for the whole test, so each row calls it again; otherwise
        // a file or setting from the row before could decide this one.
        SetUp();
        RegisterSystemsWithKeyStrings();
        if (c.setting)
            store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", *c.setting);
        for (std::string name : c.files) {
            if (name.back() == '/') {
                fs::create_directories(dir / name);
            } else if (name.back() == '@') {
                name.pop_back();
                // The target is relative and so is looked up in dir, where it names the link
                // itself; following it ends in ELOOP.
                fs::create_symlink(name, dir / name);
            } else {
                writeFile(dir / name, "x");
            }
        }
        const Lookup lookup = qdb::CheckKeyDatabaseAtStartup(store);
        EXPECT_EQ(lookup.state, c.state);
        EXPECT_THAT(lookup.reason, HasSubstr(c.reason));
        EXPECT_EQ(qdb::KeyDatabaseDir, c.expectedDir);
        // Only Absent clears. "directory of that name", for one, gives NotAFile and must leave
        // both key strings in place.
        EXPECT_EQ(KeyStringsKept(), c.state != Lookup::Absent);
    }
}

// A folder the user may not search, or may search but not list: whether the
// file is there cannot be told, so nothing is cleared; a file named exactly
// is still found in a folder that may only be searched.
TEST_F(AppStartup, AFolderTheUserMayNotReadIsNotTakenForAnAbsentKeyDatabase) {
    using Lookup = qdb::KeyDatabaseLookup;
    struct Case {
        const char* what;
        fs::perms mode;
        const char* file; // made in the folder, "" for none
        Lookup::State state;
    };
    using P = fs::perms;
    // Search permission lets a known name be reached but not the folder be listed. With no file
    // under the exact name, a spelling such as "vadidizu.mdb" could still be there unseen, so the
    // second row expects Unreachable and not Absent.
    const Case cases[] = {
        {"no search", P::none, "VADIDIZU.MDB", Lookup::Unreachable},
        {"search only", P::owner_exec | P::others_exec, "", Lookup::Unreachable},
        {"search only, the exact name", P::owner_exec | P::others_exec, "VADIDIZU.MDB",
         Lookup::Present},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RegisterSystemsWithKeyStrings();
        const fs::path closed = dir / "fechada";
        fs::create_directories(closed);
        if (*c.file)
            writeFile(closed / c.file, "x");
        store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", closed.string());
        fs::permissions(closed, c.mode);
        // The parent stays open to others, so that a refusal comes from closed and not from the
        // way to it.
        fs::permissions(dir, P::others_read | P::others_exec, fs::perm_options::add);
        qdb::test::Unprivileged::giveAway(file.parent_path().parent_path());
        Lookup lookup;
        {
            qdb::test::Unprivileged nobody;
            lookup = qdb::CheckKeyDatabaseAtStartup(store);
        }
        EXPECT_EQ(lookup.state, c.state);
        if (c.state == Lookup::Unreachable) {
            EXPECT_THAT(lookup.reason, HasSubstr("Permission denied"));
        }
        EXPECT_TRUE(KeyStringsKept());
        // Given back so that the next SetUp can empty and remove the folder.
        fs::permissions(closed, P::owner_all);
    }
}

TEST_F(AppStartup, WithoutRegisteredSystemsNothingIsDeleted) {
    store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    const std::string before = qdb::test::readFile(file);
    // No path is stored, which is a case that clears; but "Vendas" is not registered, so its
    // string is not reached and the file keeps its content.
    EXPECT_FALSE(qdb::CheckKeyDatabaseAtStartup(store).present());
    EXPECT_EQ(qdb::test::readFile(file), before);
}

TEST_F(AppStartup, LookupIgnoresCaseOfThePathAndPrefersTheExactName) {
    writeFile(dir / "vadidizu.mdb", "x");
    // The answer is the name as it stands on the disk, not as it was asked for. The test needs a
    // file system that tells case apart, since both spellings exist side by side below.
    EXPECT_EQ(qdb::FindKeyDatabase((dir / "VADIDIZU.MDB").string()), dir / "vadidizu.mdb");
    writeFile(dir / "VADIDIZU.MDB", "x");
    EXPECT_EQ(qdb::FindKeyDatabase((dir / "VADIDIZU.MDB").string()), dir / "VADIDIZU.MDB");
    EXPECT_FALSE(qdb::KeyDatabaseExists((dir / "OTHER.MDB").string()));
    writeFile(dir / "OTHER.MDB", "x"); // a file, but not the key database
    EXPECT_FALSE(qdb::KeyDatabaseExists((dir / "OTHER.MDB").string()));
    EXPECT_FALSE(qdb::KeyDatabaseExists(""));
    EXPECT_FALSE(qdb::KeyDatabaseExists(dir.string() + "/"));
}

TEST(AppNumbers, ReadNumberTakesTheNumberAtTheStart) {
    // Reading stops at the first character that cannot go on with the number: "1,5" gives 1,
    // "1.5.3" gives 1.5 and "1e3" gives 1, as neither a comma nor an exponent is taken. Without a
    // digit the result is 0, and so is "- 5", because the sign must touch its digits.
    const std::vector<std::pair<std::string, double>> cases = {
        {"1500", 1500}, {"  1500", 1500}, {"-60", -60},  {"+15", 15},  {"12.5", 12.5},
        {".5", 0.5},    {"7.", 7},        {"12abc", 12}, {"1,5", 1},   {"1.5.3", 1.5},
        {"abc", 0},     {"", 0},          {"   ", 0},    {"-", 0},     {".", 0},
        {"- 5", 0},     {"\t42", 42},     {"1e3", 1},    {"0015", 15}, {"-.5", -0.5},
    };
    for (const auto& [text, number] : cases)
        EXPECT_DOUBLE_EQ(qdb::ReadNumber(text), number) << '"' << text << '"';
    EXPECT_EQ(qdb::NumberText(-900), "-900");
    EXPECT_EQ(qdb::TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(qdb::TrimSpaces("\ta\t"), "\ta\t"); // spaces only
}

} // namespace
