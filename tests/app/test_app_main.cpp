// The main window on real widgets: its menu, menu states, geometry, closing
// with children open, the window commands and the start-up as a whole.
#include "app/Startup.h"
#include "app/frmMain.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Version.h"
#include "create/windows/frmCriaMDB.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "tests/app/BoxHelpers.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TestSandbox.h"
#include "widgets/MdiChild.h"
#include "widgets/MenuItemNames.h"
#include "widgets/Translation.h"
#include "widgets/Twips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gmock/gmock.h>

namespace fs = std::filesystem;
using namespace qdb;
using qdb::test::ScriptedBoxes;
using qdb::test::TestSandbox;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

// Drives the real main window through its menu actions, close calls and StartUp, then checks what
// is on screen, in the settings file and in the message boxes. The fixture gives each test an
// emptied settings folder, and scripted boxes that answer in place of the user. Geometry tests
// store numbers in twips, open a window, close it and read back what was saved; tests of closing
// watch the order in which children and main window save. The settings store and KeyDatabaseDir
// are shared by the whole process, so what one test leaves there can reach the next.
QStringList Names(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* action : actions)
        names << action->objectName();
    return names;
}

// A child window standing in for the dialogs: it saves its position when it
// closes, and notes whether the main window had saved its own by then.
class StandInChild : public QDialog {
public:
    StandInChild(SettingsStore& settings, const QString& title, bool* mainSavedFirst)
        : settings_(settings), mainSavedFirst_(mainSavedFirst) {
        setWindowTitle(title);
        // finished comes while the dialog is closing. If MAINLeft is already stored at that point,
        // the main window saved before its child did.
        connect(this, &QDialog::finished, this, [this] {
            *mainSavedFirst_ = settings_.GetSetting("Sorvane", "Settings", "MAINLeft", "") != "";
            settings_.SaveSetting("Sorvane", "Settings", windowTitle().toStdString() + "Left",
                                  "15");
        });
    }

private:
    SettingsStore& settings_;
    // Belongs to the test and is written when the dialog finishes, so it has to live until then.
    bool* mainSavedFirst_;
};

// Holds the process-wide settings store and the scripted boxes. A test that wants a real
// QMessageBox takes the boxes out with setMessageBoxes(nullptr) and has to put them back
// afterwards.
class AppMainWindow : public testing::Test {
protected:
    fs::path file = TestSandbox::instance().settingsFile();
    SettingsStore& store = SettingsStore::instance();
    ScriptedBoxes boxes;

    void SetUp() override {
        // Guards the removal below: if the store pointed anywhere but the sandbox, the assertion
        // returns before a real settings folder could be deleted.
        ASSERT_EQ(store.file(), file);
        std::error_code ignored;
        // The whole folder goes, not just the file. The error code keeps a folder that does not
        // exist yet from throwing.
        fs::remove_all(file.parent_path(), ignored);
    }

    std::string Stored(const char* key) {
        // The default differs from anything the window writes, so a key that was never saved can
        // be told from one saved as 0 or as empty text.
        return store.GetSetting("Sorvane", "Settings", key, "<none>");
    }

    // Takes text rather than numbers so that tests can store malformed values too. The unit is
    // twips, 15 to a pixel on the test screen.
    void StoreGeometry(const char* left, const char* top, const char* width, const char* height) {
        store.SaveSetting("Sorvane", "Settings", "MAINLeft", left);
        store.SaveSetting("Sorvane", "Settings", "MAINTop", top);
        store.SaveSetting("Sorvane", "Settings", "MAINWidth", width);
        store.SaveSetting("Sorvane", "Settings", "MAINHeight", height);
    }

    // Looks up the action by object name. A missing one is recorded as a failure but still
    // returned as null, because a function with a return value cannot use ASSERT.
    static QAction* Item(frmMain& window, const char* name) {
        QAction* item = window.findChild<QAction*>(name);
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // Reads the enabled states in a fixed order: update, status, create, remove, compact. With a
    // key database present that gives true, true, false, true, true; without one, each value is
    // the opposite.
    static std::vector<bool> KeyDatabaseItems(frmMain& window) {
        std::vector<bool> states;
        for (const char* name : {"mnuAtualizarMDB", "mnuSituacaoSistemas", "mnuCriarMDB",
                                 "mnuRemoverMDB", "mnuCompactarMDB"})
            states.push_back(Item(window, name)->isEnabled());
        return states;
    }

    static QSize ScreenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }
};

TEST_F(AppMainWindow, MenuIsAsDesigned) {
    frmMain window(store);
    EXPECT_EQ(window.windowTitle(), "Quibel Database Utilities");
    EXPECT_THAT(Names(window.menuBar()->actions()),
                ElementsAre("mnuFerramentas", "mnuJanelas", "mnuAjuda"));
    // A submenu and the action that opens it share one object name, so the type given to findChild
    // decides which of the two is found.
    auto* ferramentas = window.findChild<QMenu*>("mnuFerramentas");
    auto* bancoPKs = window.findChild<QMenu*>("mnuBancoPKs");
    auto* janelas = window.findChild<QMenu*>("mnuJanelas");
    ASSERT_TRUE(ferramentas && bancoPKs && janelas);
    EXPECT_THAT(Names(ferramentas->actions()),
                ElementsAre("mnuBancoPKs", "mnuCriarRegras", "Sep1", "mnuSair"));
    EXPECT_THAT(Names(bancoPKs->actions()),
                ElementsAre("mnuAtualizarMDB", "mnuSituacaoSistemas", "Sep2", "mnuCriarMDB",
                            "mnuRemoverMDB", "mnuCompactarMDB"));
    EXPECT_THAT(Names(janelas->actions()),
                ElementsAre("mnuJanelasEmCascata", "mnuJanelasArranjarIcones"));
    auto* ajuda = window.findChild<QMenu*>("mnuAjuda");
    ASSERT_TRUE(ajuda);
    EXPECT_THAT(Names(ajuda->actions()), ElementsAre("mnuRegistroErros", "mnuSobre"));

    // Captions are compared raw, with access key markers and trailing blanks. The five key
    // database items are expected to be disabled because SetKeyDatabaseMenus has not been called
    // yet.
    const std::vector<std::tuple<const char*, QString, bool>> items = {
        {"mnuFerramentas", "&Ferramentas", true},
        {"mnuBancoPKs", "&Banco de Primary Keys (VadidiZU.MDB)     ", true},
        {"mnuAtualizarMDB", "&Atualizar...", false},
        {"mnuSituacaoSistemas", "&Situação dos sistemas...", false},
        {"mnuCriarMDB", "Cr&iar...", false},
        {"mnuRemoverMDB", "&Remover ", false},
        {"mnuCompactarMDB", "Co&mpactar MDB", false},
        {"mnuCriarRegras", "&Criar Regras de Negócios", true},
        {"mnuSair", "&Sair", true},
        {"mnuJanelas", "&Janelas", true},
        {"mnuJanelasEmCascata", "Em &cascata", true},
        {"mnuJanelasArranjarIcones", "A&rranjar ícones", true},
        {"mnuAjuda", "Aj&uda", true},
        {"mnuRegistroErros", "&Registro de erros...", true},
        {"mnuSobre", "&Sobre...", true},
    };
    for (const auto& [name, caption, enabled] : items) {
        QAction* item = Item(window, name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), caption) << name;
        EXPECT_EQ(item->isEnabled(), enabled) << name;
        // For an action this is its own visible property, not whether it is on screen, so it holds
        // although the window is never shown.
        EXPECT_TRUE(item->isVisible()) << name;
    }
    EXPECT_TRUE(Item(window, "Sep1")->isSeparator());
    EXPECT_TRUE(Item(window, "Sep2")->isSeparator());
}

// What a screen reader says for each item: the caption without its access
// key marker and without the blanks some captions end in.
TEST_F(AppMainWindow, MenuItemsAreNamedWithoutTrailingBlanks) {
    // Comes before the window and its menus exist. Qt keeps the accessible interface it has once
    // made for an object, so naming set up after the first query could come too late.
    NameMenuItemsWithoutTrailingBlanks();
    frmMain window(store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Through each menu's tree, as a screen reader walks it.
    auto spoken = [](QMenu* menu) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
        QStringList names;
        // A menu without an interface gives an empty list, which fails the comparison below
        // instead of crashing here.
        for (int i = 0; accessible && i < accessible->childCount(); ++i) {
            QAccessibleInterface* item = accessible->child(i);
            names << item->text(QAccessible::Name);
            // Walks back up as well: the item must report the same index and the same menu it was
            // reached through, or a screen reader would lose its place.
            EXPECT_EQ(accessible->indexOfChild(item), i);
            EXPECT_EQ(item->parent()->object(), menu);
        }
        return names;
    };
    // Separators stay in the list with an empty name, so the positions match those of the menu's
    // actions.
    EXPECT_EQ(spoken(window.findChild<QMenu*>("mnuFerramentas")),
              (QStringList{"Banco de Primary Keys (VadidiZU.MDB)", "Criar Regras de Negócios", "",
                           "Sair"}));
    EXPECT_EQ(spoken(window.findChild<QMenu*>("mnuBancoPKs")),
              (QStringList{"Atualizar...", "Situação dos sistemas...", "", "Criar...", "Remover",
                           "Compactar MDB"}));
    // The item that opens a submenu has the submenu itself as its single child, and that is how a
    // reader gets from one level to the next.
    QAccessibleInterface* bancoPKs =
        QAccessible::queryAccessibleInterface(Item(window, "mnuBancoPKs"));
    ASSERT_TRUE(bancoPKs);
    EXPECT_EQ(bancoPKs->role(), QAccessible::MenuItem);
    ASSERT_EQ(bancoPKs->childCount(), 1);
    EXPECT_EQ(bancoPKs->child(0)->object(), window.findChild<QMenu*>("mnuBancoPKs"));
    // The same interface is kept across the change of menu state below, which shows that it reads
    // the action's state afresh rather than a copy from when it was made.
    QAccessibleInterface* remover =
        QAccessible::queryAccessibleInterface(Item(window, "mnuRemoverMDB"));
    EXPECT_TRUE(remover->state().disabled);
    window.SetKeyDatabaseMenus(true);
    EXPECT_FALSE(remover->state().disabled);
    // The answer No lets the press go as far as the question, which proves that the accessible
    // action triggers the menu item, and then stops the removal.
    boxes.answers = {MsgAnswer::No};
    remover->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_THAT(boxes.texts(), ElementsAre("Deseja realmente remover o Banco VadidiZU.MDB?"));
}

TEST_F(AppMainWindow, KeyDatabaseMenusFollowPresence) {
    frmMain window(store);
    // Present, absent and present again: each call must set all five items whatever their state
    // was before, and creating is enabled only when the others are not.
    window.SetKeyDatabaseMenus(true);
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(true, true, false, true, true));
    window.SetKeyDatabaseMenus(false);
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(false, false, true, false, false));
    window.SetKeyDatabaseMenus(true);
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(true, true, false, true, true));
    // Nothing else changes.
    EXPECT_TRUE(Item(window, "mnuCriarRegras")->isEnabled());
    EXPECT_TRUE(Item(window, "mnuSair")->isEnabled());
}

TEST_F(AppMainWindow, FirstRunCoversTheScreenAndSavesInTwips) {
    // Kept outside the block, since the window is gone by the time the stored numbers are compared
    // with it.
    QSize client;
    {
        frmMain window(store);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The frame, not just the client area, covers the screen.
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        EXPECT_EQ(window.frameGeometry(), QRect(QPoint(0, 0), ScreenSize()));
        client = window.size();
        window.close();
    }
    EXPECT_EQ(Stored("MAINLeft"), "0");
    EXPECT_EQ(Stored("MAINTop"), "0");
    // The position saved is that of the frame, but the size is that of the client area. With a
    // visible frame the stored width and height are therefore smaller than the screen.
    EXPECT_EQ(Stored("MAINWidth"), std::to_string(PixelsToTwipsX(client.width())));
    EXPECT_EQ(Stored("MAINHeight"), std::to_string(PixelsToTwipsY(client.height())));
}

TEST_F(AppMainWindow, GeometryRoundTripsThroughTheStoredNumbers) {
    // 15 twips a pixel at the 96 dpi of the offscreen screen.
    ASSERT_EQ(TwipsToPixelsX(1440), QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    struct Case {
        const char *left, *top, *width, *height;
        QRect expected; // empty size: the window's own minimum
        const char *savedLeft, *savedTop;
    };
    // First row: 150 / 15 = 10, 300 / 15 = 20, 6000 / 15 = 400 and 4500 / 15 = 300. The second
    // shows how text is read: leading blanks are skipped, fractions dropped and reading stops at
    // the first letter, so 45abc is 45 twips, or 3 pixels. In the third, text without a number
    // counts as 0, and a width or height that is not positive is not used.
    const std::vector<Case> cases = {
        {"150", "300", "6000", "4500", QRect(10, 20, 400, 300), "150", "300"},
        {"  1500.4", "45abc", "7500.9", "3000", QRect(100, 3, 500, 200), "1500", "45"},
        {"abc", "", "abc", "-5", QRect(0, 0, 0, 0), "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        StoreGeometry(c.left, c.top, c.width, c.height);
        frmMain window(store);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.pos(), c.expected.topLeft());
        // A rectangle of 0 x 0 counts as empty, which marks the row whose stored size is unusable.
        if (c.expected.size().isEmpty())
            EXPECT_EQ(window.size(), window.minimumSizeHint());
        else
            EXPECT_EQ(window.size(), c.expected.size());
        const QSize size = window.size();
        window.close();
        EXPECT_EQ(Stored("MAINLeft"), c.savedLeft);
        EXPECT_EQ(Stored("MAINTop"), c.savedTop);
        // Taken from the size the window really had, so after the unusable row the minimum size is
        // what gets stored.
        EXPECT_EQ(Stored("MAINWidth"), std::to_string(size.width() * 15));
        EXPECT_EQ(Stored("MAINHeight"), std::to_string(size.height() * 15));
    }
}

TEST_F(AppMainWindow, ClosedMaximizedComesBackAtThatGeometryAsANormalWindow) {
    StoreGeometry("150", "300", "6000", "4500");
    QRect maximized;
    {
        frmMain window(store);
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window system may carry out the change later than showMaximized returns, so the
        // geometry is read only once the state has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
        maximized = window.geometry();
        window.close();
    }
    // The maximized size itself is stored, not the 400 x 300 the window would go back to.
    EXPECT_EQ(Stored("MAINWidth"), std::to_string(maximized.width() * 15));
    frmMain again(store);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // Only the four numbers survive a close. Nothing says that the window was maximized, so the
    // next one is a normal window that happens to have that geometry.
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.geometry(), maximized);
}

// Notes, when a child window goes (its dialog is hidden once its close was
// accepted), whether the child had saved its position and the main window its
// geometry by then.
class UnloadWatch : public QObject {
public:
    // Sees the dialog's events before the dialog does. The watch has to exist until the window has
    // closed, because destroying it also removes the filter.
    UnloadWatch(SettingsStore& store, QWidget* dialog, std::string leftKey)
        : store_(store), leftKey_(std::move(leftKey)) {
        dialog->installEventFilter(this);
    }
    // mainSaved starts as true, the failing value, so a watch that never saw its dialog hide
    // cannot pass for one that saw the right order.
    bool seen = false, childSaved = false, mainSaved = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only the first hide counts. A later one could come after the main window has saved and
        // would overwrite the answer.
        if (event->type() == QEvent::Hide && !seen) {
            seen = true;
            childSaved = store_.GetSetting("Sorvane", "Settings", leftKey_, "") != "";
            mainSaved = store_.GetSetting("Sorvane", "Settings", "MAINLeft", "") != "";
        }
        // False lets the event go on to the dialog; true would swallow it.
        return false;
    }

private:
    SettingsStore& store_;
    std::string leftKey_;
};

// Saved on a larger screen, or further right than this one reaches: the
// window comes back wholly in sight, and closing it where it was put keeps
// what was stored; once moved, its new place is stored.
TEST_F(AppMainWindow, AStoredGeometryOutOfSightIsMovedInAndKeptUntilTheWindowMoves) {
    // The part of the screen left over by panels and the like; the frame has to fit in it, not
    // just the client area.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    auto twips = [](int pixels) { return std::to_string(pixels * 15); };
    struct Case {
        const char* what;
        std::string left, top, width, height;
        // A plain function pointer, so the checks below cannot capture anything and get the room
        // as a parameter.
        bool (*placed)(QRect frame, QRect room); // besides lying within the room
    };
    // Each row breaks the bounds in another way. Too large in both directions, the window shrinks
    // to fill the room. With its left edge at 1500 pixels and a width of 400, it slides back until
    // the right edges meet. At -300, -50 it moves to the top left corner.
    const Case cases[] = {
        {"saved on a screen larger by 224 x 168", "0", "0", twips(room.width() + 224),
         twips(room.height() + 168), [](QRect frame, QRect room) { return frame == room; }},
        {"a left edge of 1500 px", twips(1500), twips(10), "6000", "4500",
         [](QRect frame, QRect room) { return frame.right() == room.right(); }},
        {"above and left of the screen", twips(-300), twips(-50), "6000", "4500",
         [](QRect frame, QRect room) { return frame.topLeft() == room.topLeft(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreGeometry(c.left.c_str(), c.top.c_str(), c.width.c_str(), c.height.c_str());
        QRect frame;
        {
            // The block ends this window before the second one is made from the same stored
            // numbers.
            frmMain window(store);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            frame = window.frameGeometry();
            EXPECT_TRUE(room.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            EXPECT_TRUE(c.placed(frame, room));
            window.close();
        }
        // All four values are still those stored at the start, although the window was shown
        // elsewhere or smaller. A single run on a small screen thus does not lose the place used
        // on a larger one.
        EXPECT_EQ(Stored("MAINLeft"), c.left);
        EXPECT_EQ(Stored("MAINTop"), c.top);
        EXPECT_EQ(Stored("MAINWidth"), c.width);
        EXPECT_EQ(Stored("MAINHeight"), c.height);

        frmMain window(store);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The same stored numbers must lead to the same place again, or the move below would not
        // start from a known position.
        ASSERT_EQ(window.frameGeometry(), frame);
        // One pixel is enough to count as a move by the user. From then on the window's real
        // geometry is stored, so the width saved is the one it was cut down to, not the old one.
        window.move(window.pos() + QPoint(0, 1));
        const QSize size = window.size();
        window.close();
        EXPECT_EQ(Stored("MAINTop"), twips(frame.top() + 1));
        EXPECT_EQ(Stored("MAINWidth"), twips(size.width()));
    }
}

// Each dialog saved far inside a larger main window comes back inside this
// one; its stored place stays until it is moved.
TEST_F(AppMainWindow, AChildStoredOutsideASmallerMainWindowIsMovedIn) {
    // In pixels, the create dialog is stored at 1500, 10 and the rebuild dialog at 20, 1000. Each
    // is out of sight in one direction only in a window of 600 x 500.
    store.SaveSetting("Sorvane", "Settings", "CriaMDBLeft", "22500");
    store.SaveSetting("Sorvane", "Settings", "CriaMDBTop", "150");
    store.SaveSetting("Sorvane", "Settings", "AtualizaMDBLeft", "300");
    store.SaveSetting("Sorvane", "Settings", "AtualizaMDBTop", "15000");
    StoreGeometry("0", "0", "9000", "7500"); // 600 x 500 pixels
    // The order matters: the first pass must leave the stored places as they are, since the second
    // starts from them. Only the second overwrites them.
    for (bool moveThem : {false, true}) {
        SCOPED_TRACE(moveThem ? "moved" : "left where they were put");
        frmMain window(store);
        window.SetKeyDatabaseMenus(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.mnuCriarMDB_Click();
        window.mnuAtualizarMDB_Click();
        // Lets events still in the queue be handled, so that the positions read below are final.
        QApplication::processEvents();
        const QRect room = window.workspace()->viewport()->rect();
        for (QMdiSubWindow* sub : window.workspace()->subWindowList()) {
            SCOPED_TRACE(sub->windowTitle().toStdString());
            EXPECT_TRUE(room.contains(sub->geometry()))
                << sub->geometry().x() << "," << sub->geometry().y();
            if (moveThem)
                sub->move(sub->pos() - QPoint(1, 1));
        }
        const QPoint create = window.OpenChild<frmCriaMDB::Dialog>()->subWindow()->pos();
        // Only the coordinate that was out of sight changes. The left edge becomes the room's
        // width less the dialog's, while the top stays at 150 / 15 = 10. In the second pass both
        // are one less because of the move.
        EXPECT_EQ(create, QPoint(room.width() -
                                     window.OpenChild<frmCriaMDB::Dialog>()->subWindow()->width() -
                                     (moveThem ? 1 : 0),
                                 10 - (moveThem ? 1 : 0)));
        window.close();
        if (!moveThem) {
            EXPECT_EQ(Stored("CriaMDBLeft"), "22500");
            EXPECT_EQ(Stored("AtualizaMDBTop"), "15000");
        } else {
            // Once moved, the place on screen replaces the stored one, converted back at 15 twips
            // a pixel.
            EXPECT_EQ(Stored("CriaMDBLeft"), std::to_string(create.x() * 15));
            EXPECT_NE(Stored("AtualizaMDBTop"), "15000");
        }
    }
}

// The last 200 lines of the log, newest last, with the file's path; read-only.
TEST_F(AppMainWindow, RegistroDeErrosShowsTheEndOfTheLog) {
    frmMain window(store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Goes through the menu item each time, so a second call shows what happens when the log
    // window is already open. It uses EXPECT because ASSERT cannot return from a lambda that has a
    // result.
    auto open = [&] {
        Item(window, "mnuRegistroErros")->trigger();
        auto* log = window.findChild<QDialog*>("frmRegistroErros");
        EXPECT_TRUE(log && log->isVisible());
        return log;
    };
    auto text = [](QDialog* log) {
        return log->findChild<QPlainTextEdit*>("txtRegistro")->toPlainText().toStdString();
    };
    QDialog* log = open();
    ASSERT_TRUE(log);
    EXPECT_EQ(text(log), "Nenhum erro registrado.");
    EXPECT_EQ(log->findChild<QLabel*>("lblArquivo")->text().toStdString(),
              "Arquivo: " + ErrorLogPath().string());
    EXPECT_TRUE(log->findChild<QPlainTextEdit*>("txtRegistro")->isReadOnly());

    // Past one block of the reader, so that the end is found across blocks.
    for (int i = 1; i <= 1500; ++i)
        AppendToErrorLog("entrada " + std::to_string(i) + std::string(60, '.'));
    // An entry with a line break takes two lines of the log, and the second is indented by four
    // blanks, which tells it from a new entry.
    AppendToErrorLog("duas linhas\nsegunda");
    EXPECT_EQ(open(), log) << "one window, read again";
    const std::string shown = text(log);
    const auto lines = QString::fromStdString(shown).split('\n');
    ASSERT_EQ(lines.size(), 200);
    // The blank before and the dot after the number keep it from matching as part of a longer one.
    EXPECT_THAT(lines[0].toStdString(), HasSubstr(" entrada 1303."));
    EXPECT_THAT(lines[198].toStdString(), HasSubstr(" duas linhas"));
    EXPECT_EQ(lines[199].toStdString(), "    segunda");
    // Escape closes the dialog, but it may be deleted only when the event loop runs again, hence
    // the wait until it can no longer be found.
    QTest::keyClick(log, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QDialog*>("frmRegistroErros"); }));
}

TEST_F(AppMainWindow, SobreNamesTheProgramItsVersionAndTheKeyDatabase) {
    frmMain window(store);
    // The slash at the end is needed because KeyDatabaseDir is put directly in front of the file
    // name.
    const std::string dir = TestSandbox::instance().makeDir("sobre").string() + "/";
    // The rows build on each other: no folder known, a folder without the file, then the same
    // folder with it. The file stays once written, so the row that expects it to be absent has to
    // come earlier.
    for (const auto& [known, present, where] :
         {std::tuple{false, false, std::string("não configurado")},
          {true, false, dir + "VADIDIZU.MDB (ausente)"},
          {true, true, dir + "VADIDIZU.MDB"}}) {
        KeyDatabaseDir = known ? dir : "";
        if (present)
            qdb::test::writeFile(dir + "VADIDIZU.MDB", "");
        // The scripted boxes keep adding to their list, so it is emptied to make index 0 the box
        // of this pass.
        boxes.shown.clear();
        Item(window, "mnuSobre")->trigger();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.toStdString(),
                  std::string("Quibel Database Utilities\nVersão ") + kVersion +
                      "\n\nBanco de Primary Keys: " + where);
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    }
    // A key database on a server is named by its connect string, with no
    // password and whatever the folder says.
    store.SaveSetting("Sorvane", "Connect", "VadidiZU Connect String",
                      "Driver={PostgreSQL Unicode};Server=db;Database=chaves;Pwd=segredo");
    boxes.shown.clear();
    Item(window, "mnuSobre")->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The text must end here, so neither the password nor the folder still set from the last row
    // can follow.
    EXPECT_THAT(boxes.shown[0].text.toStdString(),
                EndsWith("\n\nBanco de Primary Keys: servidor (PostgreSQL, chaves em db)"));
    store.DeleteSetting("Sorvane", "Connect", "VadidiZU Connect String");
    // SetUp clears the settings folder but not this global, which would otherwise carry the folder
    // into the next test.
    KeyDatabaseDir.clear();
}

TEST_F(AppMainWindow, ClosingUnloadsEveryOpenDialogBeforeSavingItsGeometry) {
    struct Case {
        const char* how;
        bool create, rebuild;
    };
    // Two ways to close times four sets of open dialogs give eight cases.
    std::vector<Case> cases;
    for (const char* how : {"mnuSair", "close box"})
        for (auto [create, rebuild] :
             {std::pair{false, false}, {true, false}, {false, true}, {true, true}})
            cases.push_back({how, create, rebuild});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.create ? " create" : "") +
                     (c.rebuild ? " rebuild" : ""));
        // Called by hand, since the framework runs it once per test, not per case. A MAINLeft left
        // over from the previous case would make every watch report that the main window had saved
        // first.
        SetUp();
        frmMain window(store);
        window.SetKeyDatabaseMenus(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::vector<std::unique_ptr<UnloadWatch>> watches;
        // A QPointer turns null when its object is destroyed, so the end of the test can tell a
        // deleted child from a hidden one.
        std::vector<QPointer<QMdiSubWindow>> children;
        if (c.create) {
            window.mnuCriarMDB_Click();
            auto* dialog = window.OpenChild<frmCriaMDB::Dialog>();
            ASSERT_NE(dialog, nullptr);
            watches.push_back(std::make_unique<UnloadWatch>(store, dialog, "CriaMDBLeft"));
            children.emplace_back(dialog->subWindow());
        }
        if (c.rebuild) {
            window.mnuAtualizarMDB_Click();
            auto* dialog = window.OpenChild<frmAtualizaMDB>();
            ASSERT_NE(dialog, nullptr);
            watches.push_back(std::make_unique<UnloadWatch>(store, dialog, "AtualizaMDBLeft"));
            children.emplace_back(dialog->subWindow());
        }
        QApplication::processEvents();

        if (std::string(c.how) == "mnuSair")
            Item(window, "mnuSair")->trigger();
        else
            window.close();
        EXPECT_FALSE(window.isVisible());
        for (const auto& watch : watches) {
            // Together these fix the order: when a dialog went, its own place was already stored
            // and the main window's was not. The main window therefore saves only after its
            // children have gone.
            EXPECT_TRUE(watch->seen);
            EXPECT_TRUE(watch->childSaved);
            EXPECT_FALSE(watch->mainSaved);
        }
        EXPECT_NE(Stored("MAINLeft"), "<none>");
        // A dialog that was not open must not leave a position behind, so the key exists exactly
        // when the case opened it.
        EXPECT_EQ(Stored("CriaMDBLeft") != "<none>", c.create);
        EXPECT_EQ(Stored("AtualizaMDBLeft") != "<none>", c.rebuild);
        for (const auto& child : children)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !child; })); // unloaded, not just hidden
    }
}

TEST_F(AppMainWindow, WindowMenuListsCascadesAndLinesUpChildren) {
    frmMain window(store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool ignored[2];
    // Both children have a fixed size of 200 x 100, which the cascade below has to respect.
    QMdiSubWindow* first = AddFixedChild(
        window.workspace(), new StandInChild(store, "Primeira", &ignored[0]), QSize(200, 100));
    QMdiSubWindow* second = AddFixedChild(
        window.workspace(), new StandInChild(store, "Segunda", &ignored[1]), QSize(200, 100));
    first->show();
    second->show();
    window.workspace()->setActiveSubWindow(second);

    auto* janelas = window.findChild<QMenu*>("mnuJanelas");
    // Sent by hand in place of opening the menu. The window list is filled in at this signal, so
    // without it the entries would be missing.
    emit janelas->aboutToShow();
    QStringList captions;
    QList<bool> checked;
    // The designed items have object names and the window entries have none, which is how the
    // entries are picked out here.
    for (QAction* item : janelas->actions())
        if (!item->isSeparator() && item->objectName().isEmpty()) {
            captions << item->text();
            checked << item->isChecked();
        }
    EXPECT_EQ(captions, QStringList({"&1 Primeira", "&2 Segunda"}));
    EXPECT_EQ(checked, QList<bool>({false, true}));
    // Indexes 0 and 1 are the designed items and 2 is the separator, so the list of windows starts
    // at 3.
    janelas->actions().at(3)->trigger(); // "&1 Primeira"
    EXPECT_EQ(window.workspace()->activeSubWindow(), first);

    const QSize fixed = first->size();
    Item(window, "mnuJanelasEmCascata")->trigger();
    EXPECT_EQ(first->size(), fixed); // cascading does not resize fixed children
    EXPECT_NE(first->pos(), second->pos());

    // Arranging acts on minimized children. The first is then moved away from the edge, so that it
    // can only end up there if the command really put it back.
    first->showMinimized();
    second->showMinimized();
    first->move(50, 50);
    Item(window, "mnuJanelasArranjarIcones")->trigger();
    const int bottom = window.workspace()->viewport()->height();
    // QRect's bottom is the last row inside the rectangle, y + height - 1, so one is added to
    // compare it with the viewport's height.
    EXPECT_EQ(first->geometry().bottom() + 1, bottom);
    EXPECT_EQ(first->x(), 0);
    // The icons stand side by side without a gap, in the order the windows were added.
    EXPECT_EQ(second->x(), first->width());
    EXPECT_EQ(second->geometry().bottom() + 1, bottom);
}

TEST_F(AppMainWindow, CompactarAnswersNaoImplementadoAndCriarRegrasDoesNothing) {
    frmMain window(store);
    window.SetKeyDatabaseMenus(true);
    Item(window, "mnuCriarRegras")->trigger();
    EXPECT_TRUE(boxes.shown.empty());
    // The settings folder was emptied before the test, so the missing file shows that the command
    // wrote nothing.
    EXPECT_FALSE(fs::exists(file));

    // Without scripted boxes the program opens a real QMessageBox, so caption, icon and buttons
    // can be checked as the user sees them.
    setMessageBoxes(nullptr); // the real box this time
    qdb::test::WithRealBox([&] { Item(window, "mnuCompactarMDB")->trigger(); },
                           [](QMessageBox* box) {
                               EXPECT_EQ(box->text(), "Não implementado");
                               EXPECT_EQ(box->windowTitle(), "Sorvane");
                               EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
                               EXPECT_EQ(box->buttons().size(), 1);
                               EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                               // Closing the box ends its modal loop. Until then the trigger that
                               // opened it does not return.
                               box->button(QMessageBox::Ok)->click();
                           });
    // Put back before anything else can open a box, which would otherwise wait for a user.
    setMessageBoxes(&boxes);
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(true, true, false, true, true));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(AppMainWindow, RemoverAsksAndEnterAnswersNo) {
    const fs::path dir = TestSandbox::instance().makeDir("keydb");
    qdb::test::writeFile(dir / "VADIDIZU.MDB", "x");
    // The folder, the file in it and a system whose connect string names the database are all in
    // place, so a removal has two things to undo: the file and that string.
    KeyDatabaseDir = dir.string() + "/";
    store.AddSystem("Vendas");
    store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    frmMain window(store);
    window.SetKeyDatabaseMenus(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Qt's standard buttons take their captions from the installed translation; without it they
    // would not read Sim and Não.
    ASSERT_TRUE(InstallPortugueseTranslation());
    setMessageBoxes(nullptr);
    qdb::test::WithRealBox([&] { Item(window, "mnuRemoverMDB")->trigger(); },
                           [](QMessageBox* box) {
                               EXPECT_EQ(box->text(),
                                         "Deseja realmente remover o Banco VadidiZU.MDB?");
                               EXPECT_EQ(box->windowTitle(), "Quibel Database Utilities");
                               EXPECT_EQ(box->icon(), QMessageBox::Question);
                               EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Sim");
                               EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Não");
                               // The default button is the one that Return presses, so a hasty
                               // Enter keeps the database.
                               EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                               QTest::keyClick(box, Qt::Key_Return);
                           });
    setMessageBoxes(&boxes);
    // After No, the file, the connect string and the menu states must all be as before.
    EXPECT_TRUE(fs::exists(dir / "VADIDIZU.MDB"));
    EXPECT_EQ(store.GetSetting("Vendas", "Connect", "PK Connect String", ""), "DSN=VADIDIZU");
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(true, true, false, true, true));

    boxes.answers = {MsgAnswer::Yes};
    Item(window, "mnuRemoverMDB")->trigger();
    // The earlier question was answered in a real box, which the script does not record, so only
    // this one is counted.
    ASSERT_EQ(boxes.shown.size(), 1u); // the question, and nothing after it
    EXPECT_FALSE(fs::exists(dir / "VADIDIZU.MDB"));
    // The default comes back only if the key itself is gone; a string that was merely emptied
    // would give empty text.
    EXPECT_EQ(store.GetSetting("Vendas", "Connect", "PK Connect String", "gone"), "gone");
    // The folder stays known after the file has gone, and the menus now offer to create a
    // database.
    EXPECT_EQ(KeyDatabaseDir, dir.string() + "/");
    EXPECT_THAT(KeyDatabaseItems(window), ElementsAre(false, false, true, false, false));
}

TEST_F(AppMainWindow, StartUpShowsTheWindowWithItsMenusAlreadySet) {
    const fs::path dir = TestSandbox::instance().makeDir("keydb");
    // The name is in small letters here and in capitals in other tests; start-up has to find the
    // file either way.
    qdb::test::writeFile(dir / "vadidizu.mdb", "x");
    // Stored without a slash at the end, unlike KeyDatabaseDir as the tests set it.
    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", dir.string());
    StoreGeometry("150", "300", "6000", "4500");
    std::unique_ptr<frmMain> window = StartUp();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // 150 and 300 twips are 10 and 20 pixels. Position, size and menus are checked right after
    // StartUp returns, with no further call to set them.
    EXPECT_EQ(window->pos(), QPoint(10, 20));
    EXPECT_EQ(window->size(), QSize(400, 300));
    EXPECT_THAT(KeyDatabaseItems(*window), ElementsAre(true, true, false, true, true));
    EXPECT_TRUE(boxes.shown.empty());
}

// A key database folder that cannot be reached is not an absent key
// database: the menus are those without one, but no PK Connect String is
// cleared, and the reason goes to the error log without a box.
TEST_F(AppMainWindow, StartUpWithAnUnreachableFolderClearsNothing) {
    // This folder is never created, so reading it fails, which is a different thing from reading
    // it and finding no database.
    const fs::path gone = TestSandbox::instance().root() / "fora";
    store.SaveSetting("Sorvane", "Connect", "Path VadidiZU", gone.string());
    store.AddSystem("Vendas");
    store.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    std::unique_ptr<frmMain> window = StartUp();
    ASSERT_NE(window, nullptr);
    EXPECT_THAT(KeyDatabaseItems(*window), ElementsAre(false, false, true, false, false));
    // Clearing the string here would cut the system off from a database that may be there again
    // once the folder can be reached.
    EXPECT_EQ(store.GetSetting("Vendas", "Connect", "PK Connect String", ""), "DSN=VADIDIZU");
    EXPECT_TRUE(boxes.shown.empty());
    // The message names the database's place with a slash added and then the folder as stored,
    // followed by the system's own text for the error.
    EXPECT_THAT(qdb::test::readFile(TestSandbox::instance().errorLog()),
                HasSubstr("não é possível alcançar o Banco VADIDIZU.MDB em " + gone.string() +
                          "/: a pasta " + gone.string() +
                          " não pode ser lida (No such file or directory)"));
}

TEST_F(AppMainWindow, StartUpGivesTheWindowAndItsChildrenTheProgramsOwnIcon) {
    std::unique_ptr<frmMain> window = StartUp();
    ASSERT_NE(window, nullptr);
    // Ours, not Qt's logo nor the window system's generic icon: the picture of the SVG.
    const QImage ours = QIcon(":/icons/quibel-dbutils.svg").pixmap(32).toImage();
    // If the resource could not be loaded, an empty picture could equal another empty one and the
    // checks below would prove nothing.
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(32).toImage(), ours);
    bool ignored;
    QMdiSubWindow* child = AddFixedChild(
        window->workspace(), new StandInChild(store, "Filha", &ignored), QSize(200, 100));
    child->show();
    // Covers the main window, the frame around the child and the dialog inside it, since each of
    // them reports an icon of its own.
    for (QWidget* shown : std::initializer_list<QWidget*>{window.get(), child, child->widget()})
        EXPECT_EQ(shown->windowIcon().pixmap(32).toImage(), ours)
            << shown->metaObject()->className();
}

TEST_F(AppMainWindow, StartUpWithABrokenSettingsFileEndsWithItsDescription) {
    // The quotation mark opened in the second line is never closed, so that is the line the
    // message has to name.
    const std::string broken = "[Sorvane\\Connect]\nPath VadidiZU=\"/dados\n";
    qdb::test::writeFile(file, broken);
    // No window is made when the settings cannot be read; the single box tells the user why.
    EXPECT_EQ(StartUp(), nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_TRUE(boxes.shown[0].text.contains(QString::fromStdString(file.string())));
    EXPECT_TRUE(boxes.shown[0].text.contains("linha 2"));
    // The file must come through unchanged, byte for byte: saving over it would lose whatever
    // settings it still holds.
    EXPECT_EQ(qdb::test::readFile(file), broken);
}

} // namespace
