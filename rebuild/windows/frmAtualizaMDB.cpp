// The rebuild dialog, a fixed-size child of the main window.
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/systems/SystemsOffered.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "rebuild/windows/frmAtualizaSistema.h"
#include "widgets/ElidingComboBox.h"
#include "widgets/EnterPressesButton.h"
#include "widgets/FatalError.h"
#include "widgets/FitText.h"
#include "widgets/MdiChild.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"
#include "widgets/StoredPosition.h"
#include "widgets/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>

namespace qdb {

QMdiSubWindow* frmAtualizaMDB::LoadInto(QMdiArea* area) {
    subWindow_ = AddFixedChild(area, this, TwipsSize(5055, 2655));
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* activated) {
        if (activated && activated == subWindow_)
            RunGuarded(this, [this] { Form_Activate(); });
    });
    Form_Load();
    return subWindow_;
}

// The list first, so that the arrow keys choose a system at once.
void frmAtualizaMDB::Shown(bool) { cboSistema->setFocus(); }

frmAtualizaMDB::frmAtualizaMDB(SettingsStore& settings, ErrorReporter& reporter)
    : settings_(settings), reporter_(reporter), place_(settings, "AtualizaMDB") {
    setObjectName("frmAtualizaMDB");
    setWindowTitle(QStringLiteral("Refazer Banco de Primary Keys - Sorvil.mdb"));
    QFont dialogFont = font();
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);

    Label1 = new QLabel(QStringLiteral("Somente para acesso a Bancos Oracle"), this);
    Label1->setObjectName("Label1");
    QFont bigBold = font();
    bigBold.setPointSize(12);
    bigBold.setBold(true);
    Label1->setFont(bigBold);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 192));
    Label1->setPalette(blue);
    Label1->setGeometry(TwipsRect(180, 90, 4725, 330));

    fraSistema = new QGroupBox(QStringLiteral("Sistema a ser atualizado"), this);
    fraSistema->setObjectName("fraSistema");
    fraSistema->setGeometry(TwipsRect(180, 570, 4680, 765));

    lbltSistema = new QLabel(QStringLiteral("S&istema"), fraSistema);
    lbltSistema->setObjectName("lbltSistema");
    lbltSistema->setGeometry(TwipsRect(255, 330, 600, 210));

    cboSistema = new ElidingComboBox(fraSistema); // not editable: a drop-down list
    cboSistema->setObjectName("cboSistema");
    cboSistema->setGeometry(TwipsRect(1035, 285, 3360, 315));
    lbltSistema->setBuddy(cboSistema);

    chkUtilizaNerix =
        new QCheckBox(QStringLiteral("Utiliza sistema &Nerix (Somente para Oracle)"), this);
    chkUtilizaNerix->setObjectName("chkUtilizaNerix");
    chkUtilizaNerix->setGeometry(TwipsRect(180, 1470, 3540, 375));

    cmdAtualizar = new QPushButton(QStringLiteral("&Atualizar"), this);
    cmdAtualizar->setObjectName("cmdAtualizar");
    cmdAtualizar->setGeometry(TwipsRect(1185, 1980, 1155, 435));
    cmdAtualizar->setDefault(true);
    // Inside the MDI area a focused auto-default button never hands the
    // default role back; Enter on a focused button is handled in keyPressEvent.
    cmdAtualizar->setAutoDefault(false);

    cmdCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    cmdCancelar->setObjectName("cmdCancelar");
    cmdCancelar->setGeometry(TwipsRect(2535, 1980, 1155, 435));
    cmdCancelar->setAutoDefault(false);

    setTabOrder(cboSistema, cmdAtualizar);
    setTabOrder(cmdAtualizar, cmdCancelar);
    setTabOrder(cmdCancelar, chkUtilizaNerix);
    Label1->setFocusPolicy(Qt::NoFocus);

    ConnectGuarded(cmdAtualizar, &QPushButton::clicked, this, &frmAtualizaMDB::cmdAtualizar_Click);
    ConnectGuarded(cmdCancelar, &QPushButton::clicked, this, &frmAtualizaMDB::cmdCancelar_Click);
    ShrinkCaptionsToFit(this);
}

void frmAtualizaMDB::Form_Load() {
    subWindow_->move(place_.load(subWindow_->size(), ChildBounds(subWindow_)));
    bPrimeiraAtivacao = true;
}

void frmAtualizaMDB::Form_Activate() {
    if (!bPrimeiraAtivacao)
        return;
    bPrimeiraAtivacao = false;
    QCoreApplication::processEvents();
    HourglassScope hourglass;
    for (const std::string& name : SystemsOffered(settings_))
        cboSistema->addNamedItem(QString::fromStdString(name));
    // Nothing chosen yet: Enter must not rebuild the first system unasked.
    cboSistema->setCurrentIndex(-1);
}

void frmAtualizaMDB::cmdAtualizar_Click() {
    if (cboSistema->currentIndex() < 0) {
        Tell(this, QStringLiteral("Escolha um sistema!"), MsgIcon::Critical);
        cboSistema->setFocus();
        return;
    }
    CurrentSystem = TrimSpaces(cboSistema->currentText().toStdString());
    // Over the main window, not this dialog: the workspace is disabled during
    // the run, and a disabled parent would disable the progress window too.
    frmAtualizaSistema progress(settings_, reporter_, window());
    progress.UtilizaNerix = chkUtilizaNerix->isChecked();
    QScopedValueRollback running(rebuildRunning_, true);
    QScopedValueRollback shown(progress_, &progress);
    QEventLoop untilClosed;
    connect(&progress, &QDialog::finished, &untilClosed, &QEventLoop::quit);
    emit rebuildRunningChanged(true);
    progress.show();
    untilClosed.exec();
    emit rebuildRunningChanged(false);
    // The disabled workspace took the keyboard from the dialog and gives it
    // back to no one: the list gets it, for another run or another system.
    if (subWindow_ && !unloaded_) {
        if (QMdiArea* area = subWindow_->mdiArea())
            area->setActiveSubWindow(subWindow_);
        cboSistema->setFocus();
    }
}

bool frmAtualizaMDB::CancelRebuild() { return progress_ && progress_->CancelRun(false); }

void frmAtualizaMDB::cmdCancelar_Click() {
    if (subWindow_)
        subWindow_->close();
}

void frmAtualizaMDB::reject() {
    RunGuarded(this, [this] { cmdCancelar_Click(); });
}

void frmAtualizaMDB::closeEvent(QCloseEvent* event) {
    if (rebuildRunning_) { // the run goes on to its end, in its modal window
        event->ignore();
        return;
    }
    RunGuarded(this, [this] { Form_Unload(); });
    // Never refused. QDialog's own handler would call reject(), which asks the
    // child window, already closing, to close again: Qt drops that request,
    // the dialog stays visible, and QDialog then refuses the close.
    event->accept();
}

void frmAtualizaMDB::keyPressEvent(QKeyEvent* event) {
    if (PressFocusedButtonOnEnter(event))
        return;
    QDialog::keyPressEvent(event);
}

void frmAtualizaMDB::Form_Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    if (!subWindow_)
        return;
    place_.save(subWindow_->pos());
}

} // namespace qdb
