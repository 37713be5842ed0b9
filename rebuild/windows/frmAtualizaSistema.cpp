// The rebuild progress window.
#include "rebuild/windows/frmAtualizaSistema.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/ServerKeyStore.h"
#include "rebuild/run/BackgroundRun.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/settings/SystemRunSettings.h"
#include "widgets/FatalError.h"
#include "widgets/FitText.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"
#include "widgets/PostToWindow.h"
#include "widgets/Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace qdb {

namespace {
constexpr int kClientWidth = 8145; // twips
// The layout's 1560 and a row for "Cancelar".
constexpr int kClientHeight = 2160;
// Often enough to look live, seldom enough that repaints cost a fast run nothing.
constexpr int kRepaintMs = 50;
} // namespace

frmAtualizaSistema::frmAtualizaSistema(SettingsStore& settings, ErrorReporter& reporter,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), reporter_(reporter) {
    setObjectName("frmAtualizaSistema");
    // No caption text: an empty title would make Qt show the program's name instead.
    setWindowTitle(QStringLiteral(" "));
    // What a screen reader says instead of that blank.
    setAccessibleName(QString::fromStdString("Atualização do sistema " + CurrentSystem));
    // Not modal: the main window's "&Sair" and close box must reach a running
    // rebuild; the rebuild dialog keeps everything else out meanwhile.
    setWindowModality(Qt::NonModal);
    setFixedSize(TwipsSize(kClientWidth, kClientHeight));

    QFont titleFont = font();
    titleFont.setPointSizeF(9.75);
    QFont messageFont = titleFont;
    titleFont.setBold(true);

    lbltTitulo = new QLabel(QStringLiteral("Processando ..."), this);
    lbltTitulo->setObjectName("lbltTitulo");
    lbltTitulo->setFont(titleFont);
    // A name holding "<b>" is a name, not markup.
    lbltTitulo->setTextFormat(Qt::PlainText);
    lbltTitulo->setGeometry(TwipsRect(150, 150, 1635, 240));
    lbltTitulo->adjustSize();

    pbProgresso = new QProgressBar(this);
    pbProgresso->setObjectName("pbProgresso");
    pbProgresso->setGeometry(TwipsRect(135, 495, 7845, 465));
    pbProgresso->setRange(0, 100);
    pbProgresso->setValue(0);
    pbProgresso->setAccessibleName(QStringLiteral("Progresso"));

    lbMensagem = new QLabel(QStringLiteral("Conectando com o Sorvil.MDB"), this);
    lbMensagem->setObjectName("lbMensagem");
    lbMensagem->setFont(messageFont);
    lbMensagem->setTextFormat(Qt::PlainText);
    lbMensagem->setGeometry(TwipsRect(135, 1080, 7845, 300));

    cmdCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    cmdCancelar->setObjectName("cmdCancelar");
    cmdCancelar->setGeometry(TwipsRect(6825, 1560, 1155, 435));
    cmdCancelar->setAutoDefault(false);
    connect(cmdCancelar, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { CancelRun(); }); });

    repaint_ = new QTimer(this);
    repaint_->setInterval(kRepaintMs);
    connect(repaint_, &QTimer::timeout, this, [this] { ShowLatest(); });

    Form_Load();
}

frmAtualizaSistema::~frmAtualizaSistema() {
    if (run_)
        run_->Detach();
    Form_Unload();
}

void frmAtualizaSistema::Form_Load() {
    Sucesso = false;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const long long left = (PixelsToTwipsX(area.width()) - kClientWidth) / 2;
        const long long top = (PixelsToTwipsY(area.height()) - kClientHeight) / 2;
        move(area.left() + TwipsToPixelsX(static_cast<double>(left)),
             area.top() + TwipsToPixelsY(static_cast<double>(top)));
    }
    PushHourglass();
    loaded_ = true;
    bPrimeiraAtivacao = true;
}

void frmAtualizaSistema::Form_Unload() {
    if (!loaded_)
        return;
    loaded_ = false;
    PopMousePointer();
}

bool frmAtualizaSistema::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        RunGuarded(this, [this] { Form_Activate(); });
    return QDialog::event(event);
}

void frmAtualizaSistema::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A platform that never activates the window must not leave it waiting:
    // the first turn of the event loop after showing counts as activation.
    QMetaObject::invokeMethod(
        this, [this] { RunGuarded(this, [this] { Form_Activate(); }); }, Qt::QueuedConnection);
}

void frmAtualizaSistema::Form_Activate() {
    if (!bPrimeiraAtivacao)
        return;
    bPrimeiraAtivacao = false;
    running_ = true;
    QCoreApplication::processEvents();
    StartRun();
}

void frmAtualizaSistema::StartRun() {
    const SystemRunSettings run = ReadSystemRunSettings(settings_, CurrentSystem);
    LogRunSettingsProblems(run.problems);
    BackgroundRun::Params params;
    params.settingsFile = settings_.file();
    params.currentSystem = CurrentSystem;
    params.keyDatabaseDir = KeyDatabaseDir;
    params.utilizaNerix = UtilizaNerix;
    params.catalogConnections = run.catalogConnections;
    params.catalogMethod = run.catalogMethod;
    params.timeouts = run.timeouts;

    BackgroundRun::Window window;
    window.post = PostToWindow(this);
    window.report = [this](const std::string& text, const std::string& detail) {
        ShowLatest();
        RunGuarded(this, [&] { reporter_.ReportErrorWithDetail(text, detail); });
    };
    window.success = [this](const std::string& text) {
        ShowLatest();
        RunGuarded(this, [&] { showSuccess(text); });
    };
    window.finished = [this](bool sucesso, std::exception_ptr failure) {
        RunFinished(sucesso, failure);
    };
    window.stuck = [this] { RunStuck(); };
    // The file's line is the design's; a server is named before its first update.
    if (const std::string server = ConfiguredKeyServer(settings_); !server.empty())
        lbMensagem->setText(QString::fromStdString(ConnectingToKeyDatabase(KeyServerName(server))));
    run_ = BackgroundRun::Start(std::move(params), std::move(window));
    repaint_->start();
}

void frmAtualizaSistema::ShowLatest() {
    if (!run_)
        return;
    const BackgroundRun::Shown shown = run_->Latest();
    if (shown.updates == shownUpdates_)
        return;
    shownUpdates_ = shown.updates;
    // Names as the source gave them: control characters written out.
    const QString title = QString::fromStdString(EscapeControls(shown.title));
    // A long system name ends in "…", not cut mid-word at the window's edge.
    if (lbltTitulo->text() != title && lbltTitulo->toolTip() != title)
        SetTextWithin(lbltTitulo, title, width() - 2 * lbltTitulo->x());
    lbMensagem->setText(QString::fromStdString(EscapeControls(shown.message)));
    pbProgresso->setValue(shown.progress);
}

void frmAtualizaSistema::RunFinished(bool sucesso, std::exception_ptr failure) {
    ShowLatest();
    Sucesso = sucesso;
    EndRun();
    if (failure)
        RunGuarded(this, [&] { std::rethrow_exception(failure); });
}

void frmAtualizaSistema::RunStuck() {
    ShowLatest();
    const auto overrun = run_->Control().Overrun();
    run_->Detach();
    // The call never came back: the run is left to end by itself, and the
    // step it was on is what the message names.
    std::string text = "Não foi possível concluir a atualização do sistema " + CurrentSystem +
                       ": " + lbMensagem->text().toStdString();
    if (overrun)
        text += "\n" + TimeoutLine(*overrun, CurrentSystem);
    RunGuarded(this, [&] { reporter_.ReportError(text); });
    EndRun();
}

bool frmAtualizaSistema::CancelRun(bool tell) {
    if (!running_ || !run_ || cancelAsked_)
        return false;
    if (!run_->Control().Cancel()) {
        cancelAsked_ = true; // the key table is being replaced: that ends by itself
        return false;
    }
    run_->Detach();
    repaint_->stop();
    cancelled_ = true;
    if (tell)
        Tell(this,
             QString::fromStdString("Atualização cancelada: a tabela " +
                                    RebuildRun::KeyTableName(CurrentSystem) +
                                    " ficou como estava."),
             MsgIcon::Exclamation);
    EndRun();
    return true;
}

void frmAtualizaSistema::EndRun() {
    if (run_)
        run_->Detach();
    run_.reset();
    repaint_->stop();
    running_ = false;
    done(QDialog::Accepted);
}

void frmAtualizaSistema::done(int result) {
    // The run's end closes the window, or a cancel does.
    if (running_)
        return;
    Form_Unload();
    QDialog::done(result);
}

void frmAtualizaSistema::reject() {
    if (running_)
        RunGuarded(this, [this] { CancelRun(); });
    else
        QDialog::reject();
}

void frmAtualizaSistema::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        RunGuarded(this, [this] { CancelRun(); });
        return;
    }
    QDialog::closeEvent(event);
}

void frmAtualizaSistema::showSuccess(const std::string& text) {
    if (!TellSuccess)
        return;
    Tell(this, QString::fromStdString(text), MsgIcon::Information);
}

} // namespace qdb
