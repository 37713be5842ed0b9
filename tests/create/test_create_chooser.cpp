// The directory chooser: path box, drive list and directory list in step, on
// real folders and the machine's real mounted file systems.
#include "create/Folders.h"
#include "tests/create/DialogFixture.h"
#include "tests/create/FolderFixture.h"

#include <QPointer>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using qdb::MsgAnswer;
using qdb::MsgIcon;
using qdb::folders::MountedVolumes;
using qdb::folders::MountPointHolding;

namespace qdb::test {
namespace {

// Drives the open dialog's path box, drive list and directory list through texts, mouse and keys,
// and checks whether the others followed or stayed put. SetUp makes three subfolders and presets
// KeyDatabaseDir before open(), since the dialog fills itself from it at first activation. Texts
// that name a readable folder move the lists; a path that is not found is passed over in silence,
// and other file system errors end in a box recorded by the scripted boxes. Tests that change the
// current directory or the file access user put them back.
class CreateChooser : public CreateDialogTest {
protected:
    void SetUp() override {
        CreateDialogTest::SetUp();
        base = folder("chooser");
        for (const char* name : {"alpha", "beta/inner", "gamma"})
            fs::create_directories(fs::path(base) / name);
        KeyDatabaseDir = base + "/";
        ASSERT_TRUE(open());
    }
    // Turns a list index into a widget row, as the rows of the ancestors come first. With 4
    // ancestor rows and 3 subfolders count() is 7, so index 0 is row 4 and the open folder, index
    // -1, is row 3.
    int rowOf(int index) const {
        // The open folder (-1) is the last of the ancestors.
        return index + (dlb->count() - dlb->listCount());
    }
    std::string base;
};

TEST_F(CreateChooser, FirstActivationMovesTheListsToThePresetDirectory) {
    EXPECT_EQ(txt->text().toStdString(), base + "/");
    EXPECT_EQ(dlb->path(), base);
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>()->drive(),
              MountPointHolding(base, MountedVolumes()));
    EXPECT_EQ(dlb->listCount(), 3);
    EXPECT_EQ(dlb->entryPath(0), base + "/alpha");
    EXPECT_EQ(dlb->entryPath(-1), base);
    EXPECT_EQ(dlb->listIndex(), -1);
    EXPECT_TRUE(boxes.shown.empty());
}

// The list stays put while keys come, however many of the texts name a
// folder, and follows the whole text once typing pauses.
TEST_F(CreateChooser, TypingMovesTheListOnlyWhenTypingPauses) {
    auto* pause = main->OpenChild<frmCriaMDB::Dialog>()->findChild<QTimer*>("typingPause");
    ASSERT_TRUE(pause);
    txt->clear();
    const std::string typed = base + "/beta/inner";
    for (char letter : typed) {
        QTest::keyClick(txt, letter);
        ASSERT_EQ(dlb->path(), base) << "after typing " << txt->text().toStdString();
        ASSERT_TRUE(pause->isActive());
    }
    EXPECT_EQ(txt->text().toStdString(), typed);
    // The pause, without waiting it out.
    pause->setInterval(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlb->path() == typed; }));
    EXPECT_FALSE(pause->isActive());
    EXPECT_EQ(txt->text().toStdString(), typed);
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>()->drive(),
              MountPointHolding(typed, MountedVolumes()));
    EXPECT_TRUE(boxes.shown.empty());
}

// Enter does not wait for the pause: the list follows, then "&OK" creates.
TEST_F(CreateChooser, EnterInThePathBoxFollowsTheTextAtOnce) {
    txt->selectAll();
    QTest::keyClicks(txt, QString::fromStdString(base + "/gamma"));
    EXPECT_EQ(dlb->path(), base);
    QTest::keyClick(txt, Qt::Key_Return);
    EXPECT_EQ(dlb->path(), base + "/gamma");
    EXPECT_TRUE(fs::exists(base + "/gamma/VADIDIZU.MDB"));
}

// Typing through a folder that can be entered but not listed (0711, as home
// folders often are): said once, at the pause, and no key is lost to a box.
TEST_F(CreateChooser, AFolderThatCannotBeListedIsSaidOnceAtThePause) {
    const fs::path home = PublicDir("home");
    fs::create_directories(home / "user" / "projeto");
    fs::permissions(home / "user",
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(home / "user" / "projeto",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    auto* pause = main->OpenChild<frmCriaMDB::Dialog>()->findChild<QTimer*>("typingPause");
    pause->setInterval(0);
    AsUnprivileged nobody;
    auto typeAndPause = [&](const std::string& text) {
        QTest::keyClicks(txt, QString::fromStdString(text));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pause->isActive(); }));
    };
    txt->selectAll();
    typeAndPause((home / "user").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.toStdString(),
              "Erro n\u00b0 " + std::to_string(EACCES) + "\n" + std::strerror(EACCES));
    typeAndPause("/"); // the same folder
    EXPECT_EQ(boxes.shown.size(), 1u);
    typeAndPause("projeto");
    EXPECT_EQ(txt->text().toStdString(), (home / "user" / "projeto").string());
    EXPECT_EQ(dlb->path(), (home / "user" / "projeto").string());
    // Back to it by Backspace: already said.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(txt, Qt::Key_Backspace);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pause->isActive(); }));
    EXPECT_EQ(txt->text().toStdString(), (home / "user").string());
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(dlb->path(), (home / "user" / "projeto").string());
}

TEST_F(CreateChooser, PathBoxKeepsTheTextAsTyped) {
    for (const std::string& text : {base + "/alpha/", base + "//gamma", base + "/beta/../alpha"}) {
        txt->setText(QString::fromStdString(text));
        EXPECT_EQ(txt->text().toStdString(), text);
    }
    // The list holds the plain form of the path: "beta/../alpha" has become "alpha" there, while
    // the box still shows the text as typed.
    EXPECT_EQ(dlb->path(), base + "/alpha");
    txt->setText(QString::fromStdString(base + "/nothing/here"));
    EXPECT_EQ(dlb->path(), base + "/alpha");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CreateChooser, FileSystemErrorsOtherThanNotFoundAreShownNumbered) {
    fs::create_symlink("loop", fs::path(base) / "loop");
    // Anyone may pass through the parent, so the refusal met as "nobody" comes from the locked
    // folder itself.
    const fs::path locked = LockedDir(PublicDir("public"));
    struct Case {
        std::string path;
        int number;
    } cases[] = {{base + "/loop", ELOOP}, {locked.string(), EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        boxes.shown.clear();
        // Starts each case from gamma, so that the check below can tell that the failing text did
        // not move the list.
        txt->setText(QString::fromStdString(base + "/gamma"));
        {
            AsUnprivileged nobody;
            txt->setText(QString::fromStdString(c.path));
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        // For the locked folder on Linux this is "Erro n° 13" and, on the next line, "Permission
        // denied".
        EXPECT_EQ(boxes.shown[0].text.toStdString(),
                  "Erro n\u00b0 " + std::to_string(c.number) + "\n" + std::strerror(c.number));
        EXPECT_EQ(boxes.shown[0].title, "Sorvane");
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
        EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(dlb->path(), base + "/gamma");
        EXPECT_EQ(txt->text().toStdString(), c.path);
    }
    // The guard was let go: the next text moves the list again.
    txt->setText(QString::fromStdString(base + "/alpha"));
    EXPECT_EQ(dlb->path(), base + "/alpha");
}

TEST_F(CreateChooser, ATextChangedWhileTheListYieldsDoesNotMoveIt) {
    // A change arriving during the pending-messages pass finds the guard set.
    QTimer::singleShot(0, txt, [this] { txt->setText(QString::fromStdString(base + "/gamma")); });
    // The update lets pending events run, and the timer fires there: the box takes gamma, but the
    // list, still busy with alpha, ignores it.
    txt->setText(QString::fromStdString(base + "/alpha"));
    EXPECT_EQ(txt->text().toStdString(), base + "/gamma");
    EXPECT_EQ(dlb->path(), base + "/alpha");
    txt->setText(QString::fromStdString(base + "/beta"));
    EXPECT_EQ(dlb->path(), base + "/beta");
}

TEST_F(CreateChooser, ClosingWhileTheListYieldsUnloadsOnceTheUpdateIsDone) {
    QPointer<QLineEdit> box = txt;
    QTimer::singleShot(0, cancel, [this] { cancel->click(); });
    txt->setText(QString::fromStdString(base + "/alpha"));
    // Closing from inside the update must not destroy the box at once, as its own handler is still
    // running. For OpenChild the dialog is already gone, and the destruction follows when events
    // are processed.
    ASSERT_TRUE(box);
    EXPECT_EQ(dlb->path(), base + "/alpha");
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
    // Unloading stored the position; the dialog had not been moved from 0.
    EXPECT_EQ(settings->GetSetting("Sorvane", "Settings", "CriaMDBLeft", ""), "0");
}

TEST_F(CreateChooser, APathOnAnotherMountMovesTheDriveList) {
    // Two file systems, one mounted inside the other: the machine's own one
    // and, standing in for a second, a folder of this test's.
    const std::string here = MountPointHolding(base, MountedVolumes());
    const std::string other = base + "/beta";
    frmCriaMDB::Dialog* dialog = main->OpenChild<frmCriaMDB::Dialog>();
    dialog->setDrives({here, other});
    // Both drives hold this path; the deeper mount point has to win.
    txt->setText(QString::fromStdString(other + "/inner"));
    EXPECT_EQ(dlb->path(), other + "/inner");
    EXPECT_EQ(dialog->drive(), other);
    txt->setText(QString::fromStdString(base + "/alpha"));
    EXPECT_EQ(dialog->drive(), here);

    // Opening a folder in the list that lies on the other one follows it too.
    dlb->setListIndex(-2);
    dlb->setFocus();
    // Opens the parent of alpha, which is base; index 1 there is beta, the folder standing in for
    // the other mount.
    QTest::keyClick(dlb, Qt::Key_Return);
    dlb->setListIndex(1);
    QTest::keyClick(dlb, Qt::Key_Return);
    EXPECT_EQ(dlb->path(), other);
    EXPECT_EQ(dialog->drive(), other);

    // Choosing the first drive opens it (on the current directory, which it holds).
    drv->setCurrentIndex(drv->findData(QString::fromStdString(here)));
    EXPECT_EQ(dlb->path(), folders::DriveCurrentDirectory(here, {here, other}));
    EXPECT_EQ(txt->text().toStdString(), dlb->path());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CreateChooser, ChoosingADriveOpensItsCurrentDirectory) {
    const fs::path before = fs::current_path();
    // The current directory decides what the drive opens on, so it has to be in place when the
    // drive is chosen. The old one comes back right after that, ahead of the checks.
    fs::current_path(base + "/beta");
    // Made, listed as a drive and then removed, as with a mount that vanishes while the dialog is
    // open.
    const std::string gone = folder("gone-mount");
    const std::string root = MountPointHolding(base, MountedVolumes());
    frmCriaMDB::Dialog* dialog = main->OpenChild<frmCriaMDB::Dialog>();
    dialog->setDrives({gone, root});
    fs::remove(gone);

    // A drive that is not there any more: its description alone.
    drv->setCurrentIndex(drv->findData(QString::fromStdString(gone)));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.toStdString(), std::strerror(ENOENT));
    EXPECT_EQ(boxes.shown[0].title, "Sorvane");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
    // The drive list stays on the choice that failed, while the directory list and the path box
    // keep their old place.
    EXPECT_EQ(dialog->drive(), gone);
    EXPECT_EQ(dlb->path(), base);
    EXPECT_EQ(txt->text().toStdString(), base + "/");

    // A ready one afterwards works: the drive holding the current directory opens on it.
    drv->setCurrentIndex(drv->findData(QString::fromStdString(root)));
    fs::current_path(before);
    EXPECT_EQ(dlb->path(), base + "/beta");
    EXPECT_EQ(txt->text().toStdString(), base + "/beta");
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(CreateChooser, APathNoListedMountHoldsLeavesTheDriveListAlone) {
    frmCriaMDB::Dialog* dialog = main->OpenChild<frmCriaMDB::Dialog>();
    dialog->setDrives({"/no/such/mount"});
    txt->setText(QString::fromStdString(base + "/alpha"));
    EXPECT_EQ(dlb->path(), base + "/alpha");
    EXPECT_EQ(dialog->drive(), "");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CreateChooser, DoubleClickOpensAFolder) {
    const QRect item = dlb->visualItemRect(dlb->item(rowOf(1)));
    // A real double click begins with a single one, so both are sent.
    QTest::mouseClick(dlb->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(dlb->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(dlb->path(), base + "/beta");
    EXPECT_EQ(txt->text().toStdString(), base + "/beta");
    EXPECT_EQ(main->OpenChild<frmCriaMDB::Dialog>()->drive(),
              MountPointHolding(base, MountedVolumes()));
    EXPECT_EQ(dlb->listCount(), 1);
}

TEST_F(CreateChooser, EnterInTheListOpensTheHighlightedFolderAndNeverPressesOk) {
    dlb->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlb->hasFocus(); }));
    // While the list has the focus "&OK" is not the default button; otherwise Enter could also
    // create the database in the folder. The files found missing below show that it did not.
    EXPECT_FALSE(ok->isDefault());

    // Enter on the open folder does nothing.
    dlb->setListIndex(-1);
    QTest::keyClick(dlb, Qt::Key_Return);
    EXPECT_EQ(dlb->path(), base);

    dlb->setListIndex(2);
    QTest::keyClick(dlb, Qt::Key_Return);
    EXPECT_EQ(dlb->path(), base + "/gamma");
    EXPECT_EQ(txt->text().toStdString(), base + "/gamma");

    // An ancestor opens too.
    dlb->setListIndex(-2);
    // The key pad's Enter is a key of its own in Qt and must act like Return.
    QTest::keyClick(dlb, Qt::Key_Enter);
    EXPECT_EQ(dlb->path(), base);

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(fs::exists(fs::path(base) / "VADIDIZU.MDB"));
    EXPECT_FALSE(fs::exists(fs::path(base) / "gamma" / "VADIDIZU.MDB"));
    EXPECT_TRUE(main->OpenChild<frmCriaMDB::Dialog>());

    // Leaving the list gives "&OK" its default role back.
    txt->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt->hasFocus(); }));
    EXPECT_TRUE(ok->isDefault());
}

TEST_F(CreateChooser, OpeningAnUnreadableFolderFromTheListIsReported) {
    const std::string pub = PublicDir("public").string();
    LockedDir(pub);
    txt->setText(QString::fromStdString(pub));
    ASSERT_EQ(dlb->path(), pub);
    dlb->setFocus();
    dlb->setListIndex(0);
    {
        AsUnprivileged nobody;
        QTest::keyClick(dlb, Qt::Key_Return);
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.toStdString(),
              "Erro n\u00b0 " + std::to_string(EACCES) + "\n" + std::strerror(EACCES));
    EXPECT_EQ(dlb->path(), pub);
    EXPECT_EQ(txt->text().toStdString(), pub);
}

TEST_F(CreateChooser, ThousandsOfSubfoldersAreShownWhole) {
    const fs::path big = fs::path(base) / "big";
    for (int i = 0; i < 3000; ++i)
        fs::create_directories(big / ("d" + std::to_string(i)));
    txt->setText(QString::fromStdString(big.string()));
    EXPECT_EQ(dlb->listCount(), 3000);
    // rowOf(0) is the number of ancestor rows, so this says that the widget holds these and the
    // subfolders and nothing else.
    EXPECT_EQ(dlb->count(), 3000 + rowOf(0));
}

} // namespace
} // namespace qdb::test
