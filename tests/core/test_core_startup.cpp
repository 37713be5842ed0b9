// Start-up's key database check, the file lookup and the number rule.
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using qdb::SettingsStore;
using qdb::test::TestSandbox;
using qdb::test::writeFile;

namespace {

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
        qdb::KeyDatabaseDir = "untouched";
    }

    void RegisterSystemsWithKeyStrings() {
        store.AddSystem("Vendas");
        store.AddSystem(" Estoque "); // callers trim the registered names
        store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
        store.SaveSetting("Estoque", "Connect", "PK Connect String", "DSN=VADIDIZU");
        store.SaveSetting("Vendas", "Connect", "Connect String", "DSN=Vendas");
    }

    bool KeyStringsKept() {
        bool vendas = store.GetSetting("Vendas", "CONNECT", "PK Connect String", "") != "";
        bool estoque = store.GetSetting("Estoque", "CONNECT", "PK Connect String", "") != "";
        EXPECT_EQ(vendas, estoque);
        EXPECT_EQ(store.GetSetting("Vendas", "Connect", "Connect String", ""), "DSN=Vendas");
        return vendas;
    }
};

TEST_F(AppStartup, FindsTheKeyDatabaseOrClearsTheKeyConnectStrings) {
    const std::string d = dir.string();
    struct Case {
        const char* what;
        std::optional<std::string> setting; // nullopt: nothing stored
        std::vector<std::string> files;     // made in dir; a trailing "/" makes a folder
        std::string expectedDir;
        bool present;
    };
    const std::vector<Case> cases = {
        {"no setting", std::nullopt, {"VADIDIZU.MDB"}, "", false},
        {"blanks only", "    ", {"VADIDIZU.MDB"}, "", false},
        {"without final slash", d, {"VADIDIZU.MDB"}, d + "/", true},
        {"with final slash", d + "/", {"VADIDIZU.MDB"}, d + "/", true},
        {"blanks around", "  " + d + "  ", {"VADIDIZU.MDB"}, d + "/", true},
        {"file in other case", d, {"VadidiZU.mdb"}, d + "/", true},
        {"hidden file only", d, {".VADIDIZU.MDB"}, d + "/", false},
        {"directory of that name", d, {"VADIDIZU.MDB/"}, d + "/", false},
        {"no file", d, {"OTHER.MDB"}, d + "/", false},
        {"missing directory", d + "/missing", {}, d + "/missing/", false},
        {"path through a file", d + "/plain.txt", {"plain.txt"}, d + "/plain.txt/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RegisterSystemsWithKeyStrings();
        if (c.setting)
            store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", *c.setting);
        for (const std::string& name : c.files) {
            if (name.back() == '/')
                fs::create_directories(dir / name);
            else
                writeFile(dir / name, "x");
        }
        EXPECT_EQ(qdb::CheckKeyDatabaseAtStartup(store), c.present);
        EXPECT_EQ(qdb::KeyDatabaseDir, c.expectedDir);
        EXPECT_EQ(KeyStringsKept(), c.present);
    }
}

TEST_F(AppStartup, WithoutRegisteredSystemsNothingIsDeleted) {
    store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    const std::string before = qdb::test::readFile(file);
    EXPECT_FALSE(qdb::CheckKeyDatabaseAtStartup(store));
    EXPECT_EQ(qdb::test::readFile(file), before);
}

TEST_F(AppStartup, LookupIgnoresCaseOfThePathAndPrefersTheExactName) {
    writeFile(dir / "vadidizu.mdb", "x");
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
