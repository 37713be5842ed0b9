// The shell's small parts on real widgets: busy-cursor stack, error reporter,
// message boxes, fatal errors, fixed MDI children.
#include "core/SettingsStore.h"
#include "tests/app/BoxHelpers.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TestSandbox.h"
#include "widgets/FatalError.h"
#include "widgets/FitText.h"
#include "widgets/MdiChild.h"
#include "widgets/MessageBoxErrorReporter.h"
#include "widgets/Mouse.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <regex>

namespace fs = std::filesystem;
using namespace qdb;
using qdb::test::ScriptedBoxes;
using qdb::test::TestSandbox;
using testing::HasSubstr;

namespace {

// Reads the application-wide override cursor, which is kept apart from the cursor of any widget.
// Null is mapped to a shape, so callers can compare without dereferencing it.
Qt::CursorShape ScreenShape() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BlankCursor; // BlankCursor: no override at all
}

// Each push needs its own pop. After two pushes the first pop must still leave the wait cursor in
// force, and only the second may remove the override.
TEST(AppMouse, NestedScreenHourglassesComeBackToThePointerBefore) {
    PushHourglass();
    PushHourglass();
    PopMousePointer();
    EXPECT_EQ(ScreenShape(), Qt::WaitCursor);
    EXPECT_EQ(MousePointer(), kHourglass);
    PopMousePointer();
    // Qt returns null here only once its override stack is empty, so this also catches a leftover
    // override that happens to look like an arrow.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(MousePointer(), kDefaultPointer);
}

TEST(AppMouse, PopWithNothingPushedChangesNothing) {
    QWidget window;
    // A cursor set by hand gives the pop something it could wrongly reset, so an unchanged IBeam
    // shows that an unmatched pop leaves widgets alone too.
    window.setCursor(Qt::IBeamCursor);
    PopMousePointer();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window.cursor().shape(), Qt::IBeamCursor);
}

// Window and screen pushes share one stack. The pop takes no target, so it must find in the latest
// entry what to restore: first the screen, then the window.
TEST(AppMouse, WindowThenScreenPopsInReverseOrder) {
    QWidget window;
    PushHourglass(&window);
    PushHourglass();
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    PopMousePointer();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    PopMousePointer();
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor); // back to its default pointer
    EXPECT_EQ(MousePointer(&window), kDefaultPointer);

    QWidget control(&window); // not a window: its default is its parent's pointer
    window.setCursor(Qt::IBeamCursor);
    PushHourglass(&control);
    PopMousePointer();
    // Restoring must clear the control's own cursor, not set it to an IBeam. Both look the same at
    // first, but a control with WA_SetCursor no longer follows later changes of its parent's
    // pointer.
    EXPECT_FALSE(control.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(control.cursor().shape(), Qt::IBeamCursor);
}

TEST(AppMouse, PopRestoresThePointerSavedAtThePush) {
    PushHourglass();
    // The hourglass is no longer showing when the pop comes. The pop must still go back to the
    // state before the push, which was no override.
    SetMousePointer(2); // changed by someone in between
    PopMousePointer();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QWidget window;
    window.setCursor(Qt::PointingHandCursor); // a shape without a code of its own
    PushHourglass(&window);
    // Set after the push, so the hand expected below can come only from what the push saved. Since
    // that shape has no code, saving just a pointer code would lose it.
    window.setCursor(Qt::CrossCursor);
    PopMousePointer();
    EXPECT_EQ(window.cursor().shape(), Qt::PointingHandCursor);
}

TEST(AppMouse, ATargetClosedBeforeItsPopIsSkipped) {
    auto* window = new QWidget;
    PushHourglass(window);
    // The stack entry outlives its window, so the pop has to notice that the target is gone before
    // touching it.
    delete window;
    PopMousePointer(); // nothing to restore, no crash
    PushHourglass();
    PopMousePointer();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The messages a test raises are recorded in boxes.shown in the order they came, so the tests can
// check them without a real window. The log path points into the sandbox.
class AppErrorReporter : public testing::Test {
protected:
    ScriptedBoxes boxes;
    fs::path log = TestSandbox::instance().errorLog();
};

// Trailing spaces and a trailing newline are both trimmed, in the box and in the log, while the
// line break inside the first text stays.
TEST_F(AppErrorReporter, ShowsTheTextWithoutTrailingBlanksAndLogsIt) {
    const std::string text = "Não foi possível conectar com o VADIDIZU.MDB\n"
                             "[unixODBC][Driver Manager]Data source name not found          ";
    MessageBoxErrorReporter::instance().ReportError(text);
    MessageBoxErrorReporter::instance().ReportError(
        "Não foi possível obter as tabelas do sistema X\n");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(boxes.shown[0].text, "Não foi possível conectar com o VADIDIZU.MDB\n"
                                   "[unixODBC][Driver Manager]Data source name not found");
    EXPECT_EQ(boxes.shown[1].text, "Não foi possível obter as tabelas do sistema X");

    const std::string logged = qdb::test::readFile(log);
    // An entry begins with a UTC timestamp and its further lines are indented by four spaces, so a
    // multi-line report can be told apart from the next entry.
    const std::regex entries(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ Não foi possível conectar com o VADIDIZU.MDB\n"
        "    \\[unixODBC\\]\\[Driver Manager\\]Data source name not found\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ Não foi possível obter as tabelas do sistema X\n");
    // regex_match has to cover the whole file, so an extra line fails the test, and so would
    // entries left in the log by an earlier one.
    EXPECT_TRUE(std::regex_match(logged, entries)) << logged;
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: the owner may read
    // and write, others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

// A driver's diagnostic goes to the log below the text; the box keeps its text.
TEST_F(AppErrorReporter, DetailIsLoggedBelowTheTextButNotShown) {
    MessageBoxErrorReporter::instance().ReportErrorWithDetail(
        "Não foi possível obter as tabelas do sistema X",
        "S1C00 [ma-3.1.15]Schemas are not supported.   ");
    // A detail of blanks alone trims to nothing and must not leave an empty indented line; the
    // pattern below expects this entry to be a single line.
    MessageBoxErrorReporter::instance().ReportErrorWithDetail("Sem detalhe", "  ");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Não foi possível obter as tabelas do sistema X");
    EXPECT_EQ(boxes.shown[1].text, "Sem detalhe");
    const std::regex entries("\\S+Z Não foi possível obter as tabelas do sistema X\n"
                             "    S1C00 \\[ma-3.1.15\\]Schemas are not supported.\n"
                             "\\S+Z Sem detalhe\n");
    const std::string logged = qdb::test::readFile(log);
    EXPECT_TRUE(std::regex_match(logged, entries)) << logged;
}

TEST_F(AppErrorReporter, RealBoxShowsLineBreaksAsPlainText) {
    // Takes the scripted boxes out of the way, so that the report opens a real QMessageBox for
    // this test.
    setMessageBoxes(nullptr);
    qdb::test::WithRealBox(
        [] {
            MessageBoxErrorReporter::instance().ReportError("Primeira <b>linha</b>\nSegunda   ");
        },
        [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "Quibel Database Utilities");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            // With automatic detection Qt could take the <b> for rich text, hiding the tags and
            // folding the line break into a space. Plain text shows the message exactly as it was
            // reported.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->text(), "Primeira <b>linha</b>\nSegunda");
            // The box is modal, so ReportError returns only after this click.
            box->button(QMessageBox::Ok)->click();
        });
}

TEST_F(AppErrorReporter, AnUnwritableLogIsAFailureOfTheReporter) {
    // A regular file in the folder's place makes the log impossible to open even for root, whom
    // permission bits would not stop.
    qdb::test::writeFile(log.parent_path(), "a file where the log folder should be");
    try {
        MessageBoxErrorReporter::instance().ReportError("Não foi possível conectar");
        // Without this line a reporter that swallowed the failure would pass, since the catch
        // block would simply not run.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(log.string()));
    }
    EXPECT_EQ(boxes.shown.size(), 1u); // the user saw the report all the same
}

// Each default is tried twice: closing the box must answer No whichever button is the default, and
// clicking the default button must give the answer asked for.
TEST(AppMessageBoxes, BoxWithoutTitleCarriesTheApplicationsAndYesNoDefaultsAsAsked) {
    for (MsgAnswer wanted : {MsgAnswer::Yes, MsgAnswer::No}) {
        MessageRequest request;
        request.text = "Pergunta?";
        request.buttons = MsgButtons::YesNo;
        request.icon = MsgIcon::Exclamation;
        request.defaultAnswer = wanted;
        // Starts as an answer that a Yes/No box does not offer, so a value left unassigned cannot
        // pass for a result.
        MsgAnswer answer = MsgAnswer::Ok;
        qdb::test::WithRealBox([&] { answer = ShowMessage(nullptr, request); },
                               [&](QMessageBox* box) {
                                   EXPECT_EQ(box->windowTitle(), "Sorvane");
                                   EXPECT_EQ(box->icon(), QMessageBox::Warning);
                                   box->close(); // the close box answers No
                               });
        EXPECT_EQ(answer, MsgAnswer::No);
        qdb::test::WithRealBox([&] { answer = ShowMessage(nullptr, request); },
                               [](QMessageBox* box) { box->defaultButton()->click(); });
        EXPECT_EQ(answer, wanted);
    }
}

TEST(AppFatalError, AnUnhandledFailureEndsTheRunWithItsDescription) {
    ScriptedBoxes boxes;
    // Both start as true, so the false expected below proves that each RunGuarded call returned
    // and reported its failure.
    bool guarded = true, unknown = true;
    // The failures have to happen inside the running event loop, because a request to exit made
    // before exec() has no effect and exec() would then not return.
    QTimer::singleShot(0, [&] {
        guarded =
            RunGuarded(nullptr, [] { throw SettingsError("Arquivo /x/settings.ini ilegível."); });
        // An int is not a std::exception and carries no description. It needs a catch-all, and the
        // test asks only that the box has some text.
        unknown = RunGuarded(nullptr, [] { throw 42; });
    });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_FALSE(guarded);
    EXPECT_FALSE(unknown);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Arquivo /x/settings.ini ilegível.");
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(boxes.shown[1].text.isEmpty());
    // Work that does not throw returns true, which is how a caller tells success from a failure
    // already shown.
    EXPECT_TRUE(RunGuarded(nullptr, [] {}));
}

// A window's handler connected through ConnectGuarded: what it throws ends
// the run the same way, its description in the box.
TEST(AppFatalError, AHandlerThatThrowsEndsTheRunWithItsDescription) {
    // The counter goes up before the throw, so calls is 1 although the handler never finishes. A
    // count of 2 would mean that one click ran it twice.
    struct Window : QWidget {
        int calls = 0;
        void cmdOK_Click() {
            ++calls;
            throw SettingsError("Arquivo /x/settings.ini ilegível.");
        }
    } window;
    auto* button = new QPushButton(&window);
    ConnectGuarded(button, &QPushButton::clicked, &window, &Window::cmdOK_Click);
    ScriptedBoxes boxes;
    // Qt does not support exceptions passing through its signal and event code, so the throw must
    // be caught in the connection itself, before it reaches click().
    QTimer::singleShot(0, [&] { button->click(); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(window.calls, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Arquivo /x/settings.ini ilegível.");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
}

TEST(AppMdiChild, FixedChildKeepsItsSizeAndClosesWithItsDialog) {
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    auto* content = new QDialog;
    content->setWindowTitle("Filho");
    // QPointer turns null when the subwindow is destroyed, which lets the last check observe the
    // deletion without touching a dangling pointer.
    QPointer<QMdiSubWindow> sub = AddFixedChild(&area, content, QSize(337, 177));
    sub->show();
    EXPECT_EQ(sub->windowTitle(), "Filho");
    EXPECT_EQ(content->size(), QSize(337, 177));
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QSize size = sub->size();
    // Tiling resizes ordinary subwindows to fill the area, so an unchanged size shows that the
    // child is really fixed.
    area.tileSubWindows();
    EXPECT_EQ(sub->size(), size);
    content->reject(); // Esc, or a Cancel button
    // The deletion may come only after events have been processed, so the test runs the event loop
    // until the pointer clears or the wait times out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.isNull(); }));
}

} // namespace

TEST(AppFitText, CaptionsTooWideForTheirPlaceGetASmallerFontOthersKeepTheirs) {
    QWidget form;
    QFont font = form.font();
    // A known starting size lets the checks compare with 12 whatever the platform's default font
    // is.
    font.setPointSizeF(12);
    auto* wide = new QLabel(QStringLiteral("Somente para acesso a Bancos Oracle"), &form);
    auto* fits = new QLabel(QStringLiteral("Ok"), &form);
    auto* box = new QCheckBox(QStringLiteral("Utiliza sistema Nerix (Somente para Oracle)"), &form);
    for (QWidget* w :
         {static_cast<QWidget*>(wide), static_cast<QWidget*>(fits), static_cast<QWidget*>(box)})
        w->setFont(font);
    const int wideNeeds = wide->sizeHint().width();
    // Three quarters of the needed width forces a smaller font: a caption needing 200 pixels gets
    // 150. The hint is read after setFont, since it depends on the font.
    wide->setGeometry(0, 0, wideNeeds * 3 / 4, 30);
    fits->setGeometry(0, 40, fits->sizeHint().width() + 20, 30);
    box->setGeometry(0, 80, box->sizeHint().width() * 3 / 4, 30);
    // Far too narrow for any readable size: stops at the smallest font.
    auto* hopeless = new QLabel(QStringLiteral("Impossível"), &form);
    hopeless->setFont(font);
    hopeless->setGeometry(0, 120, 2, 30);

    ShrinkCaptionsToFit(&form);

    EXPECT_LT(wide->font().pointSizeF(), 12);
    // The size hint now reflects the reduced font, so this checks that the caption really fits,
    // not merely that it shrank.
    EXPECT_LE(wide->sizeHint().width(), wide->width());
    EXPECT_LT(box->font().pointSizeF(), 12);
    EXPECT_LE(box->sizeHint().width(), box->width());
    EXPECT_DOUBLE_EQ(fits->font().pointSizeF(), 12);
    // Two pixels cannot hold the word at 6 points either, so the search must end at that floor and
    // leave the caption too wide.
    EXPECT_DOUBLE_EQ(hopeless->font().pointSizeF(), 6);
}
