// The create dialog: its window, its stored position, creating the key
// database through the real driver, and recording one on the test run's
// PostgreSQL and MariaDB servers.
#include "create/Folders.h"
#include "files/Faults.h"
#include "harness/TcpRelay.h"
#include "keydb/KeyDatabase.h"
#include "odbc/modQODBC.h"
#include "tests/create/DialogFixture.h"
#include "tests/create/FolderFixture.h"
#include "tests/support/KeyServers.h"
#include "tests/support/MariaServer.h"
#include "tests/support/PgServer.h"
#include "widgets/Mouse.h"
#include "widgets/Twips.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qdb::test {
namespace {

// Whether the key database driver opens the file as a key database.
bool DriverOpens(const std::string& file) {
    using namespace modQODBC;
    // The handles start null because the guard takes them before anything is allocated, so a
    // failure at an early step leaves it nothing but null handles for the steps not reached. No
    // statement is run here; hstmt is there for the guard.
    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    HandleGuard guard(henv, hdbc, hstmt);
    std::string error;
    // The && chain stops at the first step that fails, so a step runs only on the handle the one
    // before it produced. The disconnect counts towards the answer too. The text in error is
    // dropped: callers learn whether the file opened, not why it did not.
    return ODBCAllocEnv(henv, error) && ODBCAllocConnect(henv, hdbc, error) &&
           ODBCDriverConnect(hdbc, std::string("DRIVER={") + kKeyDriverName + "};DBQ=" + file,
                             error) &&
           ODBCDisconnect(hdbc, error);
}

// Adds nothing to the base fixture, and unlike CreateChooser does not open the dialog in SetUp.
// The tests here first lay out the settings, KeyDatabaseDir, HOME or the files on disk, and then
// call open() themselves, because the dialog reads these while it loads.
class CreateDialog : public CreateDialogTest {};

// Compares the loaded window with the layout in twips, then walks the focus once round it with
// Tab.
TEST_F(CreateDialog, LaidOutInTwipsWithTheTabOrderOfTheForm) {
    // Both stored positions are malformed on purpose and must be in place before open(). The
    // leading number of "750.9 twips" is still used, fraction included, while "x" has no number
    // and counts as 0, which gives the position checked below.
    settings->SaveSetting("Sorvane", "Settings", "CriaMDBLeft", "750.9 twips");
    settings->SaveSetting("Sorvane", "Settings", "CriaMDBTop", "x");
    frmCriaMDB::Dialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Cria Banco de Primary Keys - VadidiZU.MDB");
    EXPECT_EQ(dialog->size(), TwipsSize(7650, 5955));
    QMdiSubWindow* sub = dialog->subWindow();
    EXPECT_EQ(sub->pos(), QPoint(TwipsToPixelsX(750.9), 0));
    EXPECT_FALSE(sub->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what keep the window from being resized; the missing
    // minimize and maximize buttons alone would not.
    EXPECT_EQ(sub->minimumSize(), sub->maximumSize());

    // Positions are in twips and, as geometry() is, relative to the parent widget, so the controls
    // inside a frame count from the frame's corner. The two frames share one rectangle because the
    // option buttons show one of them at a time. Captions keep their "&", so a changed access key
    // fails here as well.
    struct Placed {
        const char* name;
        const char* caption;
        int left, top, width, height;
    } table[] = {
        {"lbltMensagem", "Escolha o diretório onde será criado o Banco VadidiZU.MDB", 255, 195,
         6630, 315},
        {"optPasta", "Em uma &pasta", 255, 615, 2295, 255},
        {"optServidor", "Em um ser&vidor (PostgreSQL ou MariaDB)", 2655, 615, 4350, 255},
        {"frmDirDestino", "Diretório do VadidiZU.MDB", 210, 975, 7260, 4110},
        {"lbltDirDestino", "&Diretório :", 255, 390, 915, 195},
        {"txtDirDestino", "", 1020, 345, 5250, 300},
        {"drvDirDestino", "", 1020, 720, 3600, 315},
        {"dlbDirDestino", "", 1020, 1110, 5985, 2790},
        {"frmServidor", "Servidor do Banco de Primary Keys", 210, 975, 7260, 4110},
        {"lbltConnectString", "Connect &String ODBC :", 255, 390, 6750, 195},
        {"txtConnectString", "", 255, 645, 6750, 300},
        {"cmdOK", "&OK", 2730, 5265, 1080, 510},
        {"cmdCancelar", "&Cancelar", 3960, 5265, 1080, 510},
    };
    // The caption is read through whichever of the three widget kinds matches. The text boxes and
    // the two lists match none, so theirs stays empty, as the table has it.
    for (const Placed& p : table) {
        auto* widget = dialog->findChild<QWidget*>(p.name);
        ASSERT_TRUE(widget) << p.name;
        EXPECT_EQ(widget->geometry(), TwipsRect(p.left, p.top, p.width, p.height)) << p.name;
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget))
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            caption = frame->title();
        EXPECT_EQ(caption.toStdString(), p.caption) << p.name;
    }
    // The message label is the one whose font and colour are set apart, so these are checked
    // outside the table.
    auto* message = dialog->findChild<QLabel*>("lbltMensagem");
    EXPECT_TRUE(message->font().bold());
    EXPECT_DOUBLE_EQ(message->font().pointSizeF(), 9.75);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(dialog->findChild<QLabel*>("lbltDirDestino")->buddy(), txt);

    // The drive list takes the focus first, then Tab goes the form's way round.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drv->hasFocus(); }));
    // The key goes to whatever holds the focus, so a wrong stop shows at the step where it
    // happens. The list ends on drv, where it began, which proves the round is closed. Of the two
    // option buttons just the checked one, pasta, is a stop.
    for (QWidget* next : std::initializer_list<QWidget*>{dlb, txt, ok, cancel, pasta, drv}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // The round passed through dlb, and "&OK" is not the default button while that list has the
    // focus. This therefore also checks that the role came back afterwards.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
}

// Follows one dialog through its life: opened, covered by another child, asked for again,
// cancelled, and opened anew. The point is the difference between bringing back a dialog that is
// still loaded, which keeps its text, and loading a new one, which starts from KeyDatabaseDir and
// the stored position.
TEST_F(CreateDialog, OneInstanceThatKeepsItsPathAndStoresItsPosition) {
    const std::string dir = folder("one") + "/";
    KeyDatabaseDir = dir;
    frmCriaMDB::Dialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(txt->text().toStdString(), dir);
    EXPECT_EQ(MousePointer(), kDefaultPointer);

    // Another child in front and back again: nothing is filled afresh.
    txt->setText("typed by the user");
    // A second child takes the activation away, so that the menu has something to bring back.
    // SetKeyDatabaseMenus(false) is the state without a key database, in which "Criar" is enabled
    // and can be triggered.
    QMdiSubWindow* other = main->workspace()->addSubWindow(new QWidget);
    other->show();
    main->workspace()->setActiveSubWindow(other);
    main->SetKeyDatabaseMenus(false);
    menu("mnuCriarMDB")->trigger();
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), dialog);
    EXPECT_EQ(main->workspace()->activeSubWindow(), dialog->subWindow());
    EXPECT_EQ(txt->text().toStdString(), "typed by the user");
    // OpenChild answers with a single dialog and would not betray a second one, so the subwindows
    // themselves are counted.
    int creates = 0;
    for (QMdiSubWindow* sub : main->workspace()->subWindowList())
        creates += qobject_cast<frmCriaMDB::Dialog*>(sub->widget()) != nullptr;
    EXPECT_EQ(creates, 1);

    // Enter on the focused "&Cancelar" presses it, not "&OK".
    dialog->subWindow()->move(TwipsToPixelsX(1500), TwipsToPixelsY(600));
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    // Had Enter reached "&OK", the file would exist, since the focus was on the other button but
    // the default role may still have led there.
    EXPECT_FALSE(fs::exists(dir + "VADIDIZU.MDB"));
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
    EXPECT_EQ(settings->GetSetting("Sorvane", "Settings", "CriaMDBLeft", ""), "1500");
    EXPECT_EQ(settings->GetSetting("Sorvane", "Settings", "CriaMDBTop", ""), "600");
    EXPECT_TRUE(boxes.shown.empty());

    // A new one loads afresh, at the stored position.
    QApplication::processEvents();
    // The text typed earlier is gone and the path is KeyDatabaseDir again, which shows this dialog
    // was loaded and not brought back.
    frmCriaMDB::Dialog* again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(txt->text().toStdString(), dir);
    EXPECT_EQ(again->subWindow()->pos(), QPoint(TwipsToPixelsX(1500), TwipsToPixelsY(600)));

    // Esc is "&Cancelar", from the path box and from the folder list alike.
    for (bool inTheList : {false, true}) {
        // Lets what the previous close left pending run before another dialog is opened.
        QApplication::processEvents();
        ASSERT_TRUE(open());
        // dlb and txt are read after open(), since those of the round before belonged to a dialog
        // now closed. The cast gives both branches of the ?: one common type.
        QWidget* focused = inTheList ? static_cast<QWidget*>(dlb) : txt;
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The dialog is not closed directly here: closing its parent must still take it through its own
// unloading, or the position set below would be lost.
TEST_F(CreateDialog, ClosingTheMainWindowUnloadsItWithItsPosition) {
    frmCriaMDB::Dialog* dialog = open();
    ASSERT_TRUE(dialog);
    // Both values are multiples of 15, so they survive the way to pixels and back at 96 dpi: 450
    // is 30 pixels, 300 is 20.
    dialog->subWindow()->move(TwipsToPixelsX(450), TwipsToPixelsY(300));
    EXPECT_TRUE(main->close());
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
    EXPECT_EQ(settings->GetSetting("Sorvane", "Settings", "CriaMDBLeft", ""), "450");
    EXPECT_EQ(settings->GetSetting("Sorvane", "Settings", "CriaMDBTop", ""), "300");
}

// Not the program's own folder (/usr/bin once installed): the user's home.
TEST_F(CreateDialog, WithoutAKeyDatabaseDirItOpensOnTheHomeFolder) {
    // HOME has to be changed before open(), which is when the start folder is worked out. The path
    // box shows the folder with a final "/", while the list's path is without it.
    const std::string home = folder("home");
    qputenv("HOME", QByteArray::fromStdString(home));
    ASSERT_TRUE(open());
    EXPECT_EQ(txt->text().toStdString(), home + "/");
    EXPECT_EQ(dlb->path(), home);
}

// What a screen reader names the chooser's lists by.
TEST_F(CreateDialog, TheListsHaveAccessibleNames) {
    // Neither list has a caption of its own to be read out, so the names are set on the widgets
    // and compared here.
    ASSERT_TRUE(open());
    EXPECT_EQ(drv->accessibleName(), "Unidade");
    EXPECT_EQ(dlb->accessibleName(), "Pastas");
}

// A text of blanks counts as no path at all: it is caught before any folder is looked up, with a
// message of its own in place of a failed creation.
TEST_F(CreateDialog, ABlankPathAsksForADirectory) {
    ASSERT_TRUE(open());
    txt->setText("   ");
    // The focus is put on "&OK" first, so that finding it in the path box afterwards shows the
    // dialog moved it there.
    ok->setFocus();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Escolha o diretório destino!");
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(txt->hasFocus());
    EXPECT_TRUE(main->OpenChild<frmCriaMDB::Dialog>());
}

// Every spelling of one directory creates the same file and stores the
// directory with its final "/".
TEST_F(CreateDialog, CreatesTheKeyDatabaseAndRecordsItsDirectory) {
    // The text is a function because the folder's path is known only inside the loop; lambdas that
    // capture nothing convert to the plain function pointer. Each spelling has a folder of its
    // own, so no file from an earlier round brings up the question about replacing it.
    struct Spelling {
        const char* folderName;
        std::string (*text)(const std::string& dir);
    } spellings[] = {
        {"plain", [](const std::string& d) { return d; }},
        {"slash", [](const std::string& d) { return d + "/"; }},
        {"blanks", [](const std::string& d) { return "  " + d + "  "; }},
        {"blanks slash", [](const std::string& d) { return " " + d + "/ "; }},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.folderName);
        const std::string dir = folder(s.folderName);
        const std::string file = dir + "/VADIDIZU.MDB";
        // The creation in the round before disabled "Criar", so the menus go back to the state
        // without a key database before the dialog is opened again.
        main->SetKeyDatabaseMenus(false);
        boxes.shown.clear();
        ASSERT_TRUE(open());
        txt->setText(QString::fromStdString(s.text(dir)));
        txt->setFocus();
        QTest::keyClick(txt, Qt::Key_Return); // Enter outside the list presses "&OK"

        // A single box means that nothing was asked and no warning came before the success.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.toStdString(), file + " criado!");
        EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
        EXPECT_TRUE(DriverOpens(file));
        // The directory is kept twice, in memory and in the settings, and both must agree. For the
        // last spelling, a blank, the folder, "/" and a blank, the result is the folder with one
        // "/", neither doubled nor followed by the blank.
        EXPECT_EQ(KeyDatabaseDir, dir + "/");
        EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), dir + "/");
        // With a key database file in place the menus turn round: updating, removing and
        // compacting become possible and creating does not.
        EXPECT_TRUE(menu("mnuAtualizarMDB")->isEnabled());
        EXPECT_FALSE(menu("mnuCriarMDB")->isEnabled());
        EXPECT_TRUE(menu("mnuRemoverMDB")->isEnabled());
        EXPECT_TRUE(menu("mnuCompactarMDB")->isEnabled());
        EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
        QApplication::processEvents();
    }

    // A later start finds it in the stored directory.
    KeyDatabaseDir.clear();
    SettingsStore later(TestSandbox::instance().settingsFile());
    EXPECT_TRUE(CheckKeyDatabaseAtStartup(later).present());
    // The last spelling's folder, because each creation overwrote the directory recorded by the
    // one before.
    EXPECT_EQ(KeyDatabaseDir, folder("blanks slash") + "/");
}

// Presses "&OK" twice on the same open dialog. The first press is refused and must leave the file,
// the setting and the dialog alone; the second is accepted.
TEST_F(CreateDialog, AnExistingKeyDatabaseIsReplacedOnlyOnYes) {
    const std::string dir = folder("existing");
    const std::string file = dir + "/VADIDIZU.MDB";
    writeFile(file, "an old key database");
    KeyDatabaseDir = dir + "/";
    main->SetKeyDatabaseMenus(true);
    // A marker that differs from the folder in use. A refusal that still recorded the directory
    // would overwrite it, which a setting equal to that folder would not reveal.
    settings->SaveSetting("Sorvane", "Connect", "Path VadidiZU", "/elsewhere/");
    ASSERT_TRUE(open());

    // No answer scripted: the question's default, as Enter gives.
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.toStdString(), file + "\nJá existe! Deseja substituí-lo?");
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.shown[0].defaultAnswer, MsgAnswer::No); // Enter, Enter loses nothing
    // The old content is not a database at all, so comparing it tells a kept file from a replaced
    // one without the driver.
    EXPECT_EQ(readFile(file), "an old key database");
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), "/elsewhere/");
    EXPECT_TRUE(main->OpenChild<frmCriaMDB::Dialog>());

    // One answer for the question and one for the message that follows. The boxes are not cleared
    // in between, so the count becomes 3: the refused question, the same question again, and the
    // success at index 2.
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[2].text.toStdString(), file + " criado!");
    EXPECT_NE(readFile(file), "an old key database");
    EXPECT_TRUE(DriverOpens(file));
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), dir + "/");
}

// A FIFO where the file would go is someone's: asked about, No by default, and
// kept on No; replaced on Yes.
TEST_F(CreateDialog, AFifoInTheWayIsReplacedOnlyOnYes) {
    const std::string dir = folder("fifo");
    const std::string file = dir + "/VADIDIZU.MDB";
    // A FIFO is neither a regular file nor absent, so a check for regular files would miss it, and
    // opening it to look inside could wait for a writer that never comes.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    KeyDatabaseDir = dir + "/";
    ASSERT_TRUE(open());
    boxes.answers = {MsgAnswer::No};
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.toStdString(),
              file + " é um FIFO (pipe nomeado)\nDeseja substituí-lo?");
    EXPECT_EQ(boxes.shown[0].defaultAnswer, MsgAnswer::No);
    // Just the type is checked: reading the FIFO to compare its content would block.
    // symlink_status also reports the entry itself and follows no link.
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::fifo);

    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(DriverOpens(file));
}

// File names here are case-sensitive, so "vadidizu.mdb" and "VADIDIZU.MDB" could stand side by
// side. The lower-case file must be recognised as the key database, asked about, and gone once the
// new one is made.
TEST_F(CreateDialog, ReplacingAKeyDatabaseNamedInOtherCaseLeavesOneFile) {
    const std::string dir = folder("lower");
    writeFile(dir + "/vadidizu.mdb", "old");
    KeyDatabaseDir = dir + "/";
    ASSERT_TRUE(open());
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(dir + "/vadidizu.mdb"));
    EXPECT_TRUE(DriverOpens(dir + "/VADIDIZU.MDB"));
}

// Each failure is said with the folder and its reason, and the dialog stays
// as the user left it.
TEST_F(CreateDialog, AFailedCreationSaysWhyAndChangesNothing) {
    // The parent exists but its "missing" subfolder is never created, so the first case fails on
    // the folder and not on rights.
    const std::string parent = folder("parent");
    const fs::path readOnly = PublicDir("read-only");
    // The write bits are taken from owner, group and others alike, so whoever the attempt runs as
    // has no right to create a file there.
    fs::permissions(readOnly,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string quoted = folder("meus \"dados\"");
    // Its VADIDIZU.MDB one byte past what SQLite opens (504 bytes).
    std::string tooLong = folder("longo");
    // Each round adds a "/" and up to 100 letters, well within the length a single name may have,
    // and the last round adds just what is missing. From 464 bytes it adds "/" and 492 - 464 - 1 =
    // 27 letters, giving 492. With "/VADIDIZU.MDB", 13 bytes more, the file's path has 505, one
    // above the limit.
    while (tooLong.size() < 492)
        tooLong += "/" + std::string(std::min<size_t>(100, 492 - tooLong.size() - 1), 'p');
    // The long folder must really exist, or the case would fail as a missing folder before its
    // length mattered.
    fs::create_directories(tooLong);
    // text is what is typed, dir is how the message must name the folder, and reason is a part of
    // the second line. The relative case shows the difference: it is typed relative but reported
    // as an absolute path, so the user sees where the program looked.
    struct Case {
        std::string text, dir, reason;
    } cases[] = {
        {parent + "/missing", parent + "/missing/",
         "The folder \"" + parent + "/missing\" does not exist."},
        {"relative-missing/", folders::AbsolutePath("relative-missing") + "/", "does not exist"},
        {readOnly.string(), readOnly.string() + "/", "Permission denied"},
        {quoted, quoted + "/", "o caminho contém aspas (\")"},
        {tooLong, tooLong + "/", "has 505 bytes; SQLite opens files whose path has at most 504."},
    };
    main->SetKeyDatabaseMenus(false);
    ASSERT_TRUE(open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.shown.clear();
        txt->setText(QString::fromStdString(c.text));
        {
            // Rights are dropped for the click alone, in a block of its own, so that the checks
            // after it run with the usual ones.
            AsUnprivileged nobody; // root may write anywhere
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        const QStringList lines = boxes.shown[0].text.split('\n');
        // Stops the test if the message is not in two parts, since the second is read by index
        // below.
        ASSERT_EQ(lines.size(), 2) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(lines[0].toStdString(), "Não foi possível criar o VADIDIZU.MDB em " + c.dir);
        EXPECT_THAT(lines[1].toStdString(), testing::HasSubstr(c.reason));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
        EXPECT_EQ(KeyDatabaseDir, "");
        // The default "none" tells a setting that was never written from one written as an empty
        // text.
        EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", "none"), "none");
        EXPECT_TRUE(menu("mnuCriarMDB")->isEnabled());
        EXPECT_FALSE(menu("mnuAtualizarMDB")->isEnabled());
        EXPECT_TRUE(main->OpenChild<frmCriaMDB::Dialog>());
        EXPECT_EQ(txt->text().toStdString(), c.text);
        // The focus had gone to the button with the click or stayed behind; either way it must end
        // in the path box, where the text can be corrected at once.
        EXPECT_TRUE(txt->hasFocus());
    }
    // A refused attempt leaves nothing behind: neither the missing folder made on the way nor a
    // half-made file in the read-only one.
    EXPECT_FALSE(fs::exists(parent + "/missing"));
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// Uses the quotes in the folder's name as a reason that makes the creation fail after the user has
// agreed to the replacement. The old file must therefore still be there when the new one cannot be
// made, rather than having been removed on Yes.
TEST_F(CreateDialog, AReplacementThatCannotBeMadeKeepsTheOldFile) {
    const std::string dir = folder("meus \"velhos\"");
    writeFile(dir + "/VADIDIZU.MDB", "the old key database");
    ASSERT_TRUE(open());
    txt->setText(QString::fromStdString(dir));
    // The question alone has an answer scripted; the failure box that follows falls back on its
    // default.
    boxes.answers = {MsgAnswer::Yes};
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 2u) << "the question, then the failure";
    EXPECT_THAT(boxes.shown[1].text.toStdString(),
                testing::StartsWith("Não foi possível criar o VADIDIZU.MDB em " + dir + "/\n"));
    EXPECT_EQ(readFile(dir + "/VADIDIZU.MDB"), "the old key database");
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", "none"), "none");
    // The failure goes to the error log as well, with the full path of the file.
    EXPECT_THAT(readFile(TestSandbox::instance().errorLog()),
                testing::HasSubstr("não é possível criar " + dir + "/VADIDIZU.MDB"));
}

// The new file stands but its folder could not be synced: said as a warning,
// then the creation as done, since it is recorded.
TEST_F(CreateDialog, AFolderThatCannotBeSyncedIsSaidBeforeTheSuccess) {
    // Static because the hook below captures nothing and could not reach a local variable.
    static std::string unsyncable;
    unsyncable = folder("unsyncable") + "/";
    // The hook returns the error number to fail with, or 0 to let the step go on. It matches both
    // the step and the folder, so syncing any other folder still works. Comparing with a
    // std::string compares the characters and not the pointers.
    files::setFaultHook([](files::FaultPoint point, const char* path) {
        return point == files::FaultPoint::SyncFolder && path == unsyncable ? EIO : 0;
    });
    ASSERT_TRUE(open());
    txt->setText(QString::fromStdString(unsyncable));
    QTest::mouseClick(ok, Qt::LeftButton);
    // Taken away before the first check: a failing ASSERT leaves the test at once and would
    // otherwise leave the fault in force for the tests after it.
    files::setFaultHook(nullptr);
    // The order matters: the warning at index 0, the success at index 1. The creation still counts
    // as done, so the menus switch and the dialog closes.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_THAT(boxes.shown[0].text.toStdString(), testing::HasSubstr("sincronizada"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(boxes.shown[1].text.toStdString(), unsyncable + "VADIDIZU.MDB criado!");
    EXPECT_TRUE(menu("mnuAtualizarMDB")->isEnabled());
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
}

// What is stored must not depend on the directory the program happens to be in: "sub" means
// something else on a later start from another place, so it is made absolute before it is
// recorded.
TEST_F(CreateDialog, ARelativeDirectoryIsStoredAsTheFolderItNames) {
    const std::string dir = folder("relative");
    fs::create_directories(dir + "/sub");
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is changed only around the
    // dialog's work and put back before the results are checked.
    fs::current_path(dir);
    ASSERT_TRUE(open());
    txt->setText("sub");
    QTest::mouseClick(ok, Qt::LeftButton);
    fs::current_path(before);
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", ""), dir + "/sub/");
    EXPECT_TRUE(fs::exists(dir + "/sub/VADIDIZU.MDB"));
}

// The server half is reached by keys alone (its access keys are tried on a
// real X server: tests/scenario/create-on-a-server.sh), and the connect
// string, which may hold a password, is never shown, copied or read out.
TEST_F(CreateDialog, TheServerChoiceByKeysShowsAConnectStringFieldThatHidesItsText) {
    // Goes through the dialog twice: first to the server by the arrow key, leaving with Esc, then
    // to it by its access key and back to the folder by the arrow key.
    frmCriaMDB::Dialog* dialog = open();
    ASSERT_TRUE(dialog);
    auto* folders = dialog->findChild<QGroupBox*>("frmDirDestino");
    auto* server = dialog->findChild<QGroupBox*>("frmServidor");
    auto* message = dialog->findChild<QLabel*>("lbltMensagem");
    // The dialog must have settled its first focus before any key is sent, as the steps below
    // count from drv.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drv->hasFocus(); }));
    EXPECT_TRUE(pasta->isChecked()); // the folder, as before
    EXPECT_TRUE(folders->isVisible());
    EXPECT_FALSE(server->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>("lbltConnectString")->buddy(), connectString);

    // Shift+Tab from drv steps back to pasta, which comes just before it in the round. From there
    // the arrow key moves within the pair of option buttons, and in doing so both checks and
    // focuses the other one.
    QTest::keyClick(drv, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), pasta);
    QTest::keyClick(pasta, Qt::Key_Right);
    EXPECT_TRUE(servidor->isChecked());
    EXPECT_TRUE(servidor->hasFocus());
    EXPECT_FALSE(folders->isVisible());
    EXPECT_TRUE(server->isVisible());
    EXPECT_EQ(message->text(), "Digite a connect string do banco das Primary Keys");
    // Tab: the field, the buttons, and round to the choice.
    for (QWidget* next : std::initializer_list<QWidget*>{connectString, ok, cancel, servidor}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // The round ended on servidor; one more Tab puts the focus in the field that is typed into
    // next.
    QTest::keyClick(servidor, Qt::Key_Tab);

    const QString secret = QStringLiteral("Driver={PostgreSQL Unicode};Uid=w;Pwd=Segredo#1x");
    QTest::keyClicks(connectString, secret);
    EXPECT_EQ(connectString->text(), secret);
    // text() gives what was typed and displayText() what is drawn, so the two are checked apart:
    // the first must hold the string whole, the second must not show it.
    EXPECT_EQ(connectString->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(connectString->displayText().contains("Segredo"));
    // Asks as a screen reader would. The name is the label's caption without its "&" and colon,
    // and the value must not give away the text that the screen hides.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(connectString);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->text(QAccessible::Name), "Connect String ODBC");
    EXPECT_FALSE(reader->text(QAccessible::Value).contains("Segredo"));
    // Esc still cancels, from the field as from the folder's.
    QTest::keyClick(connectString, Qt::Key_Escape);
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);

    // Back to the folder: its controls as they were.
    QApplication::processEvents();
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drv->hasFocus(); }));
    // Alt+V, as the shortcut map delivers it: the choice at once, not when
    // the button is let go 100 ms later, so the next key finds the field.
    QShortcutEvent altV(QKeySequence(Qt::ALT | Qt::Key_V), 0);
    // Sent straight to the button, which must react to the shortcut itself; the checks follow
    // without any wait, so a choice made later by a timer would fail them.
    QApplication::sendEvent(servidor, &altV);
    EXPECT_TRUE(servidor->isChecked());
    EXPECT_TRUE(servidor->hasFocus());
    EXPECT_TRUE(connectString->isVisible());
    QTest::keyClick(servidor, Qt::Key_Left);
    EXPECT_TRUE(pasta->isChecked());
    // Looked up again because the frame found at the start belonged to the dialog that Esc closed.
    EXPECT_TRUE(
        main->OpenChild<frmCriaMDB::Dialog>()->findChild<QGroupBox*>("frmDirDestino")->isVisible());
    EXPECT_TRUE(boxes.shown.empty());
}

// The dialog with the server chosen, against a database of the test run's
// PostgreSQL (true) or MariaDB (false) server set up as README says.
class CreateDialogOnServer : public CreateDialogTest, public testing::WithParamInterface<bool> {
protected:
    // Gives the settings a second system with a PK connect string of its own. Recording a server
    // must delete that string and a refusal must leave it, so it serves the tests below as a
    // witness.
    void SetUp() override {
        CreateDialogTest::SetUp();
        settings->AddSystem("Vendas");
        settings->SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    }
    // Opens the dialog, chooses the server and types the connect string, by keys.
    void typeConnectString(const std::string& text) {
        // A dialog left open by an earlier round is used again, which lets a loop go on after a
        // refusal. A new one first has to give drv its opening focus; otherwise that could arrive
        // late and take the focus from the field in the middle of the typing.
        if (!main->OpenChild<frmCriaMDB::Dialog>()) {
            ASSERT_TRUE(open());
            ASSERT_TRUE(QTest::qWaitFor([&] { return drv->hasFocus(); }));
        }
        servidor->setFocus();
        servidor->setChecked(true);
        QTest::keyClick(servidor, Qt::Key_Tab);
        ASSERT_TRUE(connectString->hasFocus());
        // Cleared first, because a dialog that stayed open still holds the text of the round
        // before.
        connectString->clear();
        QTest::keyClicks(connectString, QString::fromStdString(text));
    }
    // Nothing a person or the error log could see holds a password.
    void expectNoPassword(const std::vector<std::string>& passwords) {
        // The log is read once, after the action under test, and then searched along with the
        // boxes still in boxes.shown. Callers that clear the boxes between rounds thus check those
        // of the current round, but the log as a whole.
        const std::string log = readFile(TestSandbox::instance().errorLog());
        for (const std::string& password : passwords) {
            for (const auto& box : boxes.shown)
                EXPECT_FALSE(box.text.contains(QString::fromStdString(password)))
                    << box.text.toStdString();
            EXPECT_THAT(log, testing::Not(testing::HasSubstr(password)));
        }
    }
    // Until "&OK"'s server check, which runs away from the window's thread, has ended.
    void waitForTheCheck() {
        // The check has ended either when the dialog is gone, as after a success, or when it is
        // there and no longer connecting. Waiting runs the event loop, which the window needs to
        // take in the result. It returns at once when no check was started.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto* dialog = main->OpenChild<frmCriaMDB::Dialog>();
                return !dialog || !dialog->connecting();
            },
            60000));
    }
    // The parameter is already set when the fixture is constructed, so a member may be initialised
    // from it.
    KeyServer server = GetParam() ? postgresKeyServer() : mariaDbKeyServer();
    int serverPort() const { return GetParam() ? PgServer::port() : MariaServer::port(); }
};

// Runs each TEST_P of this fixture once per engine and names the run after it, as in
// Engines/CreateDialogOnServer.<test>/PostgreSQL, so that a failure tells which server it came
// from.
INSTANTIATE_TEST_SUITE_P(Engines, CreateDialogOnServer, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "MariaDB"; });

// "&OK" does what quibel-keydb create --server does, and the menus switch as
// after a file's creation.
TEST_P(CreateDialogOnServer, RecordsTheServerAndForgetsEveryPKConnectString) {
    // Starts without a key database, so there is nothing to replace and the one box expected is
    // the outcome.
    main->SetKeyDatabaseMenus(false);
    typeConnectString(server.writer);
    QTest::keyClick(connectString, Qt::Key_Return); // Enter in the field presses "&OK"
    waitForTheCheck();

    ASSERT_EQ(boxes.shown.size(), 1u);
    // A regular expression because the server's version varies; the brackets of the message are
    // escaped. The pattern must match the whole text, so nothing may come before or after it.
    EXPECT_THAT(boxes.shown[0].text.toStdString(),
                testing::MatchesRegex("Banco de Primary Keys: servidor \\(" + server.engine +
                                      " [0-9.]+, " + server.database +
                                      " em 127.0.0.1\\) registrado!"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    expectNoPassword({kKeyServerPassword});
    // The message leaves the password out, but the setting keeps the connect string exactly as
    // typed, since later starts connect with it.
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "VadidiZU Connect String", ""),
              server.writer);
    // Recording the server removes the PK connect string of the other system, set in SetUp, and
    // leaves no file directory behind.
    EXPECT_EQ(settings->GetSetting("Vendas", "Connect", "PK Connect String", "none"), "none");
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "Path VadidiZU", "none"), "none");
    EXPECT_TRUE(menu("mnuAtualizarMDB")->isEnabled());
    EXPECT_TRUE(menu("mnuCriarMDB")->isEnabled()); // the way to another server or a file
    EXPECT_TRUE(menu("mnuRemoverMDB")->isEnabled());
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);

    // A later start takes the key tables from the server.
    SettingsStore later(TestSandbox::instance().settingsFile());
    EXPECT_TRUE(CheckKeyDatabaseAtStartup(later).onServer);
}

// A server stays the key database past Remover, so Criar stays enabled on it;
// replacing it, by a folder or a server, is asked first, Não by default.
TEST_P(CreateDialogOnServer, ReplacingAConfiguredServerIsAskedAndEnterKeepsIt) {
    const std::string dir = folder("arquivo") + "/";
    // The question names the engine, the database and the host, enough to recognise the server by,
    // and leaves out the user and the password.
    const std::string question = "O Banco de Primary Keys está no servidor (" + server.engine +
                                 ", " + server.database + " em 127.0.0.1)\nDeseja substituí-lo?";
    // No answers means the box falls back on its default, which is what Enter gives. The two kinds
    // of target are each tried with a refusal and with a consent.
    const struct {
        const char* what;
        bool toServer;
        std::deque<MsgAnswer> answers;
        bool replaced;
    } cases[] = {
        {"a folder, Enter", false, {}, false},
        {"a folder, Sim", false, {MsgAnswer::Yes}, true},
        {"a server, Enter", true, {}, false},
        {"a server, Sim", true, {MsgAnswer::Yes}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A consent changes the settings and may create the file, so each round first restores the
        // same start: the server configured, no file directory, and no file in the folder, which
        // would otherwise bring a question of its own.
        settings->SaveSetting("Sorvane", "Connect", "VadidiZU Connect String", server.writer);
        settings->DeleteSetting("Sorvane", "Connect", "Path VadidiZU");
        std::filesystem::remove(dir + kKeyDatabaseFileName);
        main->SetKeyDatabaseMenus(true);
        ASSERT_TRUE(menu("mnuCriarMDB")->isEnabled());
        if (c.toServer) {
            typeConnectString(server.writer);
        } else {
            // After a refusal the dialog is still open and is used again, while after a consent it
            // has closed and a new one is needed.
            if (!main->OpenChild<frmCriaMDB::Dialog>()) {
                ASSERT_TRUE(open());
            }
            // The choice is made explicitly because the dialog may have been left on either of the
            // two.
            pasta->setChecked(true);
            txt->setText(QString::fromStdString(dir));
        }
        // Cleared after the typing and just before the click, so the counts below cover the click
        // alone.
        boxes.shown.clear();
        boxes.answers = c.answers;
        QTest::mouseClick(ok, Qt::LeftButton);
        // For a folder there is no check to wait for, and this returns at once.
        waitForTheCheck();
        ASSERT_GE(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.toStdString(), question);
        EXPECT_EQ(boxes.shown[0].defaultAnswer, MsgAnswer::No);
        EXPECT_EQ(boxes.shown.size(), c.replaced ? 2u : 1u); // then what the create says
        const std::string configured =
            settings->GetSetting("Sorvane", "Connect", "VadidiZU Connect String", "");
        // The server's connect string goes away in one case, when it is replaced by a folder, and
        // the file exists in that same case. Replacing it by a server writes the same string
        // again, so that case is told from a refusal by the second box and the closed dialog.
        EXPECT_EQ(configured, c.replaced && !c.toServer ? "" : server.writer);
        EXPECT_EQ(std::filesystem::exists(dir + kKeyDatabaseFileName), c.replaced && !c.toServer);
        EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>() == nullptr, c.replaced);
        expectNoPassword({kKeyServerPassword});
    }
}

// Each refusal is said with its reason and no password; nothing is recorded
// or forgotten, and the dialog stays with the text as typed.
TEST_P(CreateDialogOnServer, AServerThatCannotBeUsedIsSaidAndTheDialogStaysOpen) {
    // Differs from the real password, so that either of them turning up in a box or in the log can
    // be told apart.
    const std::string wrongPassword = "Errada#2y";
    // The test servers let their users in without a password: a user they do
    // not know is refused, with a password of its own that must not show either.
    std::string unknownUser = server.writer;
    // Changes the password and the user of a working connect string and leaves the rest, so the
    // refusal can come only from these. The 6 is the length of "Uid=w_"; what follows it in the
    // name stays.
    unknownUser.replace(unknownUser.find(kKeyServerPassword), std::strlen(kKeyServerPassword),
                        wrongPassword);
    unknownUser.replace(unknownUser.find("Uid=w_"), 6, "Uid=ninguem_");
    std::string missingDatabase = server.writer;
    // The whole "Database=" part is replaced and not just the name, because the name alone could
    // also occur elsewhere in the string.
    missingDatabase.replace(missingDatabase.find("Database=" + server.database),
                            std::string("Database=" + server.database).size(),
                            "Database=naoexiste");
    struct Case {
        const char* what;
        std::string text;
        std::string firstLine, reason;
    } cases[] = {
        {"blank", "   ", "Digite a connect string do servidor!", ""},
        {"unknown user", unknownUser, "Não foi possível usar o servidor como Banco de Primary Keys",
         ""},
        {"missing database", missingDatabase,
         "Não foi possível usar o servidor como Banco de Primary Keys", ""},
        {"may not create tables", server.powerless,
         "Não foi possível usar o servidor como Banco de Primary Keys",
         "o usuário não pode criar e apagar tabelas em " + server.database},
    };
    main->SetKeyDatabaseMenus(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        // The dialog stays open after each refusal, so from the second round on this types into
        // the same one.
        typeConnectString(c.text);
        QTest::mouseClick(ok, Qt::LeftButton);
        waitForTheCheck();
        ASSERT_EQ(boxes.shown.size(), 1u);
        const QStringList lines = boxes.shown[0].text.split('\n');
        EXPECT_EQ(lines[0].toStdString(), c.firstLine);
        // A blank text is refused before any server is asked, so it has no reason to give; the
        // others add theirs below the first line.
        if (c.firstLine != "Digite a connect string do servidor!") {
            EXPECT_GT(lines.size(), 1) << "the reason, on a line of its own";
        }
        EXPECT_THAT(boxes.shown[0].text.toStdString(), testing::HasSubstr(c.reason));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
        expectNoPassword({kKeyServerPassword, wrongPassword});
        // Nothing is recorded, and the other system's string is still the one from SetUp:
        // forgetting it must wait until the server has proved usable.
        EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "VadidiZU Connect String", "none"),
                  "none");
        EXPECT_EQ(settings->GetSetting("Vendas", "Connect", "PK Connect String", ""),
                  "DSN=VADIDIZU");
        EXPECT_TRUE(menu("mnuCriarMDB")->isEnabled());
        EXPECT_FALSE(menu("mnuAtualizarMDB")->isEnabled());
        EXPECT_TRUE(main->OpenChild<frmCriaMDB::Dialog>());
        EXPECT_TRUE(servidor->isChecked());
        // The text stays as typed and the focus is in the field, so a mistake can be corrected
        // without typing the string again.
        EXPECT_EQ(connectString->text().toStdString(), c.text);
        EXPECT_TRUE(connectString->hasFocus());
    }
}

// A server that holds the connect (the link taken, nothing answered) holds
// the check only: the window repaints and takes input meanwhile, the dialog's
// controls are disabled under the busy cursor, and a second press starts no
// second check. Once the server answers, the check ends as it does at once.
TEST_P(CreateDialogOnServer, TheWindowKeepsRunningWhileTheServerHoldsTheCheck) {
    // The relay stands between the program and the real server. While holding it takes the
    // connection but passes nothing on, which keeps the check waiting for as long as the test
    // needs.
    harness::TcpRelay relay(serverPort(), {}, harness::TcpRelay::Mode::Hold);
    main->SetKeyDatabaseMenus(false);
    // Points the same connect string at the relay's port in place of the server's.
    typeConnectString(WithPort(server.writer, relay.port()));
    QTest::mouseClick(ok, Qt::LeftButton);
    // Once the relay has taken the connection the check is known to be under way, so what follows
    // looks at the waiting state and not at the moment before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() >= 1; }));

    // A timer of zero fires as soon as the window's thread gets back to its event loop, and not at
    // all while that thread is blocked in the connect.
    bool fired = false;
    QTimer::singleShot(0, main.get(), [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; })) << "the window's thread waits";
    auto* dialog = main->OpenChild<frmCriaMDB::Dialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->connecting());
    for (QWidget* control : std::initializer_list<QWidget*>{ok, cancel, connectString, servidor})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Without an override cursor this is null, so the test stops here rather than read its shape.
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The menu is shut as well, so the key database cannot be changed from there while the check
    // is undecided.
    EXPECT_FALSE(main->findChild<QMenu*>("mnuBancoPKs")->menuAction()->isEnabled());
    // Three ways to a second check. The click and the key meet disabled controls; the direct call
    // goes past those, so cmdOK_Click itself has to ignore a press while connecting.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::keyClick(connectString, Qt::Key_Return);
    dialog->cmdOK_Click();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.shown.empty());

    // From here on the relay passes the data through, and the check that was waiting goes on over
    // the same connection.
    relay.setMode(harness::TcpRelay::Mode::Pass);
    waitForTheCheck();
    ASSERT_EQ(boxes.shown.size(), 1u) << "one check, one outcome";
    EXPECT_THAT(boxes.shown[0].text.toStdString(), testing::EndsWith(" registrado!"));
    // Exactly one connection was taken in all, which a box count alone would not prove: a second
    // check might have ended silently.
    EXPECT_EQ(relay.accepted(), 1) << "a second check was started";
    EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "VadidiZU Connect String", ""),
              WithPort(server.writer, relay.port()));
    EXPECT_EQ(settings->GetSetting("Vendas", "Connect", "PK Connect String", "none"), "none");
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
    // The busy cursor and the disabled menu must be undone on the way out, although the dialog
    // that set them is gone.
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_TRUE(main->findChild<QMenu*>("mnuBancoPKs")->menuAction()->isEnabled());
}

// Closing the dialog or the main window while the server holds the check
// waits for it (bounded by the login timeout), then closes giving up its
// result: nothing recorded, no box.
TEST_P(CreateDialogOnServer, AClosedWhileTheServerHoldsTheCheckGoesAfterItRecordingNothing) {
    // close is how the user tries to leave, and closed tells afterwards whether it took effect.
    // For Esc it answers false: the dialog is disabled, the key is not acted on, and the check
    // ends as if nothing had been pressed, with the server recorded.
    const struct {
        const char* what;
        std::function<void()> close;
        std::function<bool()> closed;
    } cases[] = {
        {"the dialog's close box",
         [&] { main->OpenChild<frmCriaMDB::Dialog>()->subWindow()->close(); },
         [&] { return main->OpenChild<frmCriaMDB::Dialog>() == nullptr; }},
        {"Esc", [&] { QTest::keyClick(main->OpenChild<frmCriaMDB::Dialog>(), Qt::Key_Escape); },
         [&] { return false; }}, // disabled: Esc waits with the rest
        {"the main window", [&] { main->close(); }, [&] { return !main->isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A main window closed by an earlier round would be hidden, so the cases do not depend on
        // their order.
        if (!main->isVisible())
            main->show();
        boxes.shown.clear();
        // A new relay for each round, so that accepted() counts from zero and the wait below is
        // for this round's connection.
        harness::TcpRelay relay(serverPort(), {}, harness::TcpRelay::Mode::Hold);
        typeConnectString(WithPort(server.writer, relay.port()));
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() >= 1; }));
        c.close();
        QApplication::processEvents();
        auto* dialog = main->OpenChild<frmCriaMDB::Dialog>();
        // The close has been asked for and the events have run, yet dialog and window must both
        // still be there: closing waits until the check, still held by the relay, has ended.
        ASSERT_TRUE(dialog) << "closed with the check running";
        EXPECT_TRUE(dialog->connecting());
        EXPECT_TRUE(main->isVisible());

        relay.setMode(harness::TcpRelay::Mode::Pass);
        waitForTheCheck();
        // Gives the postponed close the chance to happen before its outcome is looked at.
        QApplication::processEvents();
        if (c.closed()) {
            // The first box is read for the failure text only when the list is not empty, because
            // the streamed part is evaluated on failure alone.
            EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text.toStdString();
            EXPECT_EQ(settings->GetSetting("Sorvane", "Connect", "VadidiZU Connect String", "none"),
                      "none");
            EXPECT_EQ(settings->GetSetting("Vendas", "Connect", "PK Connect String", ""),
                      "DSN=VADIDIZU");
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_THAT(boxes.shown[0].text.toStdString(), testing::EndsWith(" registrado!"));
            // This round recorded the server and so deleted the other system's string. Both are
            // put back, as the next round expects to find nothing recorded and that string in
            // place.
            settings->DeleteSetting("Sorvane", "Connect", "VadidiZU Connect String");
            settings->SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
        }
        // Whether the result was used or given up, the busy cursor must be gone.
        EXPECT_FALSE(QApplication::overrideCursor());
    }
}

} // namespace
} // namespace qdb::test
