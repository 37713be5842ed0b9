// The rebuild progress window.
#include "rebuild/frmAtualizaSistema.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "rebuild/CatalogConnections.h"
#include "rebuild/RebuildRun.h"
#include "widgets/FatalError.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"
#include "widgets/Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace qdb {

namespace {
constexpr int kClientWidth = 8145; // twips
constexpr int kClientHeight = 1560;
} // namespace

// Builds the window but does not start the run, which waits for the first activation; the caller
// can still set UtilizaNerix in between.
frmAtualizaSistema::frmAtualizaSistema(SettingsStore& settings, ErrorReporter& reporter,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), reporter_(reporter) {
    setObjectName("frmAtualizaSistema");
    setWindowTitle(QString());
    setModal(true);
    setFixedSize(TwipsSize(kClientWidth, kClientHeight));

    QFont titleFont = font();
    titleFont.setPointSizeF(9.75);
    // Copied before the bold is set, so the message does not take it from the title.
    QFont messageFont = titleFont;
    titleFont.setBold(true);

    lbltTitulo = new QLabel(QStringLiteral("Processando ..."), this);
    lbltTitulo->setObjectName("lbltTitulo");
    lbltTitulo->setFont(titleFont);
    lbltTitulo->setGeometry(TwipsRect(150, 150, 1635, 240));
    lbltTitulo->adjustSize();

    pbProgresso = new QProgressBar(this);
    pbProgresso->setObjectName("pbProgresso");
    pbProgresso->setGeometry(TwipsRect(135, 495, 7845, 465));
    pbProgresso->setRange(0, 100);
    pbProgresso->setValue(0);

    lbMensagem = new QLabel(QStringLiteral("Conectando com o Sorvil.MDB"), this);
    lbMensagem->setObjectName("lbMensagem");
    lbMensagem->setFont(messageFont);
    lbMensagem->setGeometry(TwipsRect(135, 1080, 7845, 300));

    Form_Load();
}

// Gives the hourglass back when the window is destroyed without passing through done().
frmAtualizaSistema::~frmAtualizaSistema() { Form_Unload(); }

// Centres the client area on the primary screen, in twips: on one 28800 wide, left is (28800 -
// 8145) / 2, cut to 10327. The screen's own origin is then added, as it need not be 0.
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

// Reached from done() and again from the destructor; loaded_ keeps the pointer from being popped
// twice for one push.
void frmAtualizaSistema::Form_Unload() {
    if (!loaded_)
        return;
    loaded_ = false;
    PopMousePointer();
}

// Activation comes again whenever the user returns to the window; Form_Activate lets only the
// first through.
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
    // Cleared before processEvents below, which may deliver the queued call from showEvent and
    // would otherwise start a second run inside this one.
    bPrimeiraAtivacao = false;
    running_ = true;
    // A destructor does the closing so that the window also goes away when the run throws.
    // running_ must be cleared first, because done() returns at once while it is set. The result
    // is Accepted either way; Sucesso tells how the run went.
    struct RunEnd {
        frmAtualizaSistema* form;
        ~RunEnd() {
            form->running_ = false;
            form->done(QDialog::Accepted);
        }
    } unloadAtEnd{this};
    processEvents();
    ExecutaAtualizacao();
}

// The window passes itself as the run's progress, so the run reports through the overrides below.
// CurrentSystem and UtilizaNerix are read now; changing them before the first activation is what
// counts.
void frmAtualizaSistema::ExecutaAtualizacao() {
    RebuildRun run(settings_, reporter_, *this, CurrentSystem, KeyDatabaseDir, UtilizaNerix);
    // A bad stored count is no reason to refuse the rebuild: one connection, and a line in the log.
    const CatalogConnectionsSetting connections = ReadCatalogConnections(settings_, CurrentSystem);
    if (!connections.problem.empty())
        LogWithoutFailing(connections.problem + "; a leitura usa 1 conexão");
    run.setCatalogConnections(connections.connections);
    run.ExecutaAtualizacao();
    // Not reached if the run throws, which leaves Sucesso at the false set in Form_Load.
    Sucesso = run.Sucesso();
}

// Unloading comes before QDialog::done, so the hourglass is gone by the time finished is emitted.
void frmAtualizaSistema::done(int result) {
    // The run assumes nobody closes its window under it.
    if (running_)
        return;
    Form_Unload();
    QDialog::done(result);
}

// Esc arrives here, and is dropped during a run.
void frmAtualizaSistema::reject() {
    if (!running_)
        QDialog::reject();
}

void frmAtualizaSistema::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmAtualizaSistema::setTitle(const std::string& text) {
    lbltTitulo->setText(QString::fromStdString(text));
    // Resized to each new text, or a title longer than the first would be cut off.
    lbltTitulo->adjustSize();
}

void frmAtualizaSistema::setMessage(const std::string& text) {
    lbMensagem->setText(QString::fromStdString(text));
}

// QProgressBar ignores a value outside the 0 to 100 set in the constructor.
void frmAtualizaSistema::setProgress(int value) { pbProgresso->setValue(value); }

// Input handled here can ask the window to close in the middle of a run; the running_ tests above
// turn that away.
void frmAtualizaSistema::processEvents() { QCoreApplication::processEvents(); }

void frmAtualizaSistema::showSuccess(const std::string& text) {
    MessageRequest request;
    request.text = QString::fromStdString(text);
    request.title = QString::fromUtf8(kAppTitle);
    request.icon = MsgIcon::Information;
    ShowMessage(this, request);
}

} // namespace qdb
