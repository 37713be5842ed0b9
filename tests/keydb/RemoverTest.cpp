// The main window's "&Remover " command: its question, and the removal of the
// data source, the key database file and every "PK Connect String".
#include "app/frmMain.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "tests/keydb/KeydbSupport.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TestSandbox.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace qdb;
using qdb::test::ScriptedBoxes;
using qdb::test::TestSandbox;
using qdb::test::Unprivileged;

namespace {

// Each test starts from a full setup: two systems with both connect strings, a registered data
// source, and a window whose menus are set as for a present key database. The database file itself
// is not made here; the tests that need one write it.
class KeydbRemover : public testing::Test {
protected:
    void SetUp() override {
        dir = TestSandbox::instance().makeDir("meus dados");
        // This variable outlives the fixture, so TearDown empties it. It ends in a slash because
        // the file name is appended to it directly.
        KeyDatabaseDir = dir.string() + "/";
        settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", KeyDatabaseDir);
        for (const char* system : {"ALFA", "Beta"}) {
            settings.AddSystem(system);
            settings.SaveSetting(system, "Connect", "Connect String", "DSN=ORIGEM");
            settings.SaveSetting(system, "Connect", "PK Connect String", "DSN=VADIDIZU;DBQ=x");
        }
        ASSERT_TRUE(AddKeyDataSource(KeyDatabaseDir)) << LastInstallerError();
        window = std::make_unique<frmMain>(settings);
        window->SetKeyDatabaseMenus(true);
    }
    void TearDown() override {
        // Closed while the settings it was built with and the folder variable are still in place.
        window.reset();
        KeyDatabaseDir.clear();
    }

    // Triggers the menu item as a click would. The function returns nothing because ASSERT_NE
    // leaves by a plain return, which a function with a result could not compile.
    void clickRemover() {
        auto* item = window->findChild<QAction*>("mnuRemoverMDB");
        ASSERT_NE(item, nullptr);
        item->trigger();
    }

    // Enabled state of mnuAtualizarMDB, mnuCriarMDB, mnuRemoverMDB, mnuCompactarMDB.
    std::vector<bool> menus() const {
        std::vector<bool> state;
        for (const char* name :
             {"mnuAtualizarMDB", "mnuCriarMDB", "mnuRemoverMDB", "mnuCompactarMDB"})
            state.push_back(window->findChild<QAction*>(name)->isEnabled());
        return state;
    }

    std::vector<std::string> pkConnectStrings() const {
        std::vector<std::string> values;
        // The default "-" shows up where a value is missing, which tells a deleted string from one
        // that still holds its text. The section was saved as "Connect" and is read as "CONNECT",
        // so this also relies on names matching in either case.
        for (const char* system : {"ALFA", "Beta"})
            values.push_back(settings.GetSetting(system, "CONNECT", "PK Connect String", "-"));
        return values;
    }

    bool dataSourceRegistered() const {
        return qdb::test::readIni(TestSandbox::instance().systemOdbcIni()).count("VADIDIZU") == 1;
    }

    // With a key database only the create item is disabled; without one it is the only item
    // enabled.
    const std::vector<bool> present{true, false, true, true};
    const std::vector<bool> absent{false, true, false, false};
    const std::vector<std::string> cleared{"-", "-"};

    ScriptedBoxes boxes;
    SettingsStore settings{TestSandbox::instance().settingsFile()};
    fs::path dir;
    std::unique_ptr<frmMain> window;
};

TEST_F(KeydbRemover, EnterAnswersNoAndNothingChanges) {
    qdb::test::writeFile(dir / "VADIDIZU.MDB", "key database");
    clickRemover();

    // Must stop the test when no box came up, since the first one is read right below.
    ASSERT_EQ(boxes.shown.size(), 1u);
    const MessageRequest& question = boxes.shown[0];
    EXPECT_EQ(question.text, QStringLiteral("Deseja realmente remover o Banco VadidiZU.MDB?"));
    EXPECT_EQ(question.title, QStringLiteral("Quibel Database Utilities"));
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.icon, MsgIcon::Question);
    // No answer is scripted in this test, so the default decides: pressing Enter must leave
    // everything as it was.
    EXPECT_EQ(question.defaultAnswer, MsgAnswer::No);

    EXPECT_TRUE(fs::exists(dir / "VADIDIZU.MDB"));
    EXPECT_TRUE(dataSourceRegistered());
    EXPECT_EQ(pkConnectStrings(),
              (std::vector<std::string>{"DSN=VADIDIZU;DBQ=x", "DSN=VADIDIZU;DBQ=x"}));
    EXPECT_EQ(menus(), present);
}

TEST_F(KeydbRemover, YesRemovesTheFileStartUpFoundWhateverItsCase) {
    // The second name has the same letters in another case and stands for a file found on a file
    // system that tells them apart. The data source and the menus are set up again in each round
    // because the first one removed and disabled them; the connect strings are not, so their
    // removal is really tried in the first round.
    for (const char* name : {"VADIDIZU.MDB", "VadidiZU.mdb"}) {
        SCOPED_TRACE(name);
        qdb::test::writeFile(dir / name, "key database");
        ASSERT_TRUE(AddKeyDataSource(KeyDatabaseDir));
        window->SetKeyDatabaseMenus(true);
        boxes.shown.clear();
        boxes.answers = {MsgAnswer::Yes};
        clickRemover();

        EXPECT_EQ(boxes.shown.size(), 1u); // the question, and no message afterwards
        EXPECT_FALSE(fs::exists(dir / name));
        EXPECT_FALSE(dataSourceRegistered());
        EXPECT_EQ(pkConnectStrings(), cleared);
        // Only the "PK Connect String" goes; the system's own connection must survive.
        EXPECT_EQ(settings.GetSetting("ALFA", "Connect", "Connect String", ""), "DSN=ORIGEM");
        EXPECT_EQ(menus(), absent);
        // The location stays for the next key database.
        EXPECT_EQ(KeyDatabaseDir, dir.string() + "/");
        EXPECT_EQ(settings.GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), KeyDatabaseDir);
    }
}

// No file is written here, so the deletion has nothing to act on; the other steps must run all the
// same, without a second box.
TEST_F(KeydbRemover, FileAlreadyMissingStillRemovesTheRest) {
    boxes.answers = {MsgAnswer::Yes};
    clickRemover();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_FALSE(dataSourceRegistered());
    EXPECT_EQ(pkConnectStrings(), cleared);
    EXPECT_EQ(menus(), absent);
}

TEST_F(KeydbRemover, ReadOnlyFolderKeepsTheFileButClearsTheRest) {
    qdb::test::writeFile(dir / "VADIDIZU.MDB", "key database");
    // Without write permission on the folder the file cannot be deleted, though it can still be
    // found and read.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // The user may change the settings (and the data sources), not the folder.
    Unprivileged::giveAway(TestSandbox::instance().root() / "config");
    // Handed over like the settings, so that the folder is the one thing that stands in the way of
    // the removal.
    Unprivileged::giveAway(TestSandbox::instance().systemOdbcIni());
    boxes.answers = {MsgAnswer::Yes};
    {
        // Root would delete the file in spite of the folder's mode, so the click has to run as an
        // ordinary user.
        Unprivileged asUser;
        clickRemover();
    }
    // Just the question: the file that could not be deleted is not announced in a box of its own.
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.shown.back().text.toStdString();
    EXPECT_TRUE(fs::exists(dir / "VADIDIZU.MDB"));
    EXPECT_FALSE(dataSourceRegistered());
    EXPECT_EQ(pkConnectStrings(), cleared);
    // The menus show the database as absent even though its file is still there.
    EXPECT_EQ(menus(), absent);

    // The next start finds the file again.
    EXPECT_TRUE(CheckKeyDatabaseAtStartup(settings).present());
}

} // namespace
