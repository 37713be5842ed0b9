// The real message boxes: modal QMessageBoxes, and Qt's pt_BR texts for their buttons.
#include "widgets/MessageBoxes.h"
#include "widgets/Translation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace qdb {

namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    // Leaves the switch for the plain return below; without a default label, compilers can warn
    // about an icon added later.
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ToQtButton(MsgAnswer answer) {
    switch (answer) {
    case MsgAnswer::Yes:
        return QMessageBox::Yes;
    case MsgAnswer::No:
        return QMessageBox::No;
    case MsgAnswer::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// At least as wide as its title, which the window manager would cut
// otherwise; room is left for the title bar's buttons.
void FitTitle(QMessageBox& box) {
    // Window managers draw titles bold, beside an icon and three buttons.
    constexpr int kTitleBarRest = 140; // pixels
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    // A quarter is added to the measured width, multiplying first to lose less in integer
    // division: a 200 pixel title asks for 250 + 140 = 390.
    const int wanted =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) * 5 / 4 + kTitleBarRest;
    // QMessageBox sizes itself from its layout and overrides a plain resize, so a spacer of no
    // height in a new last row, across all columns, does the widening. The grid takes ownership of
    // it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

class QtMessageBoxes final : public MessageBoxes {
public:
    // Blocks in exec() until the box is answered. defaultAnswer counts only for Yes/No boxes.
    MsgAnswer show(QWidget* parent, const MessageRequest& request) override {
        QMessageBox box(parent);
        box.setWindowTitle(request.title.isEmpty() ? QString::fromUtf8(kDefaultBoxTitle)
                                                   : request.title);
        // Plain text: a message that happens to look like HTML is still shown as written.
        box.setTextFormat(Qt::PlainText);
        box.setText(request.text);
        box.setIcon(ToQtIcon(request.icon));
        if (request.buttons == MsgButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Esc or the close box answers No, even when Yes is the default button.
            box.setEscapeButton(QMessageBox::No);
            box.setDefaultButton(request.defaultAnswer == MsgAnswer::Yes ? QMessageBox::Yes
                                                                         : QMessageBox::No);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(ToQtButton(MsgAnswer::Ok));
        }
        // Runs after the setters because it measures the title and reads the grid's row and column
        // counts.
        FitTitle(box);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        default:
            break;
        }
        // Reached for Ok and for any result that is neither Yes nor No; a question then counts as
        // refused.
        return request.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
};

QtMessageBoxes realBoxes;
// Not owned: whoever installs boxes must pass nullptr to setMessageBoxes() before they are
// destroyed, as ScriptedBoxes does in its destructor.
MessageBoxes* installed = nullptr;

} // namespace

// Looked up anew for each message, so a change takes effect from the next box.
MessageBoxes& messageBoxes() { return installed ? *installed : realBoxes; }

void setMessageBoxes(MessageBoxes* boxes) { installed = boxes; }

MsgAnswer Tell(QWidget* parent, const QString& text, MsgIcon icon) {
    MessageRequest request;
    request.text = text;
    request.title = QString::fromUtf8(kAppTitle);
    request.icon = icon;
    return ShowMessage(parent, request);
}

bool Ask(QWidget* parent, const QString& text, MsgAnswer defaultAnswer) {
    MessageRequest question;
    question.text = text;
    question.title = QString::fromUtf8(kAppTitle);
    question.buttons = MsgButtons::YesNo;
    question.icon = MsgIcon::Question;
    question.defaultAnswer = defaultAnswer;
    return ShowMessage(parent, question) == MsgAnswer::Yes;
}

bool InstallPortugueseTranslation() {
    // Static because installTranslator() keeps only a pointer: the translator must outlive this
    // call.
    static QTranslator translator;
    // Already loaded by an earlier call, so it is not installed twice. A failed load leaves it
    // empty and a later call tries again.
    if (!translator.isEmpty())
        return true;
    if (!translator.load(QStringLiteral("qtbase_pt_BR"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace qdb
