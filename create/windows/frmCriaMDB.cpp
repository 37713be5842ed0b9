// The create dialog and its directory chooser: the path box, the drive list and
// the directory list follow each other; "&OK" creates the key database in the
// directory the path box names, or, with the server chosen, records the
// server database the connect string names (as quibel-keydb create --server).
#include "create/windows/frmCriaMDB.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/OffWindowThread.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "create/Folders.h"
#include "create/windows/DirListBox.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/ServerKeyStore.h"
#include "widgets/EnterPressesButton.h"
#include "widgets/FatalError.h"
#include "widgets/FitText.h"
#include "widgets/MdiChild.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"
#include "widgets/PostToWindow.h"
#include "widgets/StoredPosition.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTimer>

#include <algorithm>

namespace qdb::frmCriaMDB {

namespace {

constexpr int kEnter = 13;
// Long enough to span the gap between two keys of someone typing.
constexpr int kTypingPauseMs = 500;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// File-system errors of the chooser: no icon, the family's name as title.
void TellFsError(QWidget* parent, const QString& text) {
    MessageRequest request;
    request.text = text;
    request.title = QString::fromUtf8(kDefaultBoxTitle);
    ShowMessage(parent, request);
}

QString NumberedError(const folders::FsError& error) {
    return QStringLiteral("Erro n\u00b0 %1\n%2").arg(error.number).arg(Text(error.description));
}

// The folder named as the user chose it, the reason on a line of its own.
constexpr char kFolderMessage[] = "Escolha o diretório onde será criado o Banco VadidiZU.MDB";
constexpr char kServerMessage[] = "Digite a connect string do banco das Primary Keys";
constexpr char kNoConnectString[] = "Digite a connect string do servidor!";

// A control's name and its place in the dialog, in twips as the form was laid out.
void place(QWidget* widget, const char* name, double left, double top, double width,
           double height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(TwipsRect(left, top, width, height));
}

QString CreateFailure(const std::string& dir, const std::string& cause) {
    QString text = QStringLiteral("Não foi possível criar o VADIDIZU.MDB em ") + Text(dir);
    if (!cause.empty())
        text += QLatin1Char('\n') + Text(cause);
    return text;
}

} // namespace

Dialog::Dialog(SettingsStore& settings) : settings_(settings), place_(settings, "CriaMDB") {
    setObjectName(QStringLiteral("frmCriaMDB"));
    setWindowTitle(QStringLiteral("Cria Banco de Primary Keys - VadidiZU.MDB"));
    build();
}

// A check still running gives its result to no one.
Dialog::~Dialog() { connecting_.reset(); }

QMdiSubWindow* Dialog::LoadInto(QMdiArea* area) {
    QMdiSubWindow* sub = AddFixedChild(area, this, TwipsSize(7650, 5955));
    connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* active) {
        if (active == sub)
            RunGuarded(this, [this] { Form_Activate(); });
    });
    Form_Load();
    return sub;
}

void Dialog::Shown(bool fresh) {
    // A dialog already open keeps the control it had the focus on.
    if (fresh)
        drvDirDestino->setFocus();
}

void Dialog::build() {
    QFont dialogFont = font();
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);
    buildMessage(dialogFont);
    buildDestinationChoice();
    buildFolderFrame();
    buildServerFrame();
    buildButtons();
    // The lists start where the process stands, as a new directory list does.
    setDrives(folders::MountedVolumes());
    if (dlbDirDestino->setPath(folders::AbsolutePath(".")))
        dlbDirDestino->setPath("/");
    setDriveFromPath(dlbDirDestino->path());
    typingPause_ = new QTimer(this);
    typingPause_->setObjectName(QStringLiteral("typingPause"));
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(kTypingPauseMs);
    connectControls();
    ShrinkCaptionsToFit(this);
}

void Dialog::buildMessage(const QFont& dialogFont) {
    lbltMensagem = new QLabel(QString::fromUtf8(kFolderMessage), this);
    place(lbltMensagem, "lbltMensagem", 255, 195, 6630, 315);
    QFont bold = dialogFont;
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    lbltMensagem->setFont(bold);
    QPalette navy = lbltMensagem->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lbltMensagem->setPalette(navy);
}

// Where the key tables go: the folder, as ever, unless the server is chosen.
void Dialog::buildDestinationChoice() {
    optPasta = new QRadioButton(QStringLiteral("Em uma &pasta"), this);
    place(optPasta, "optPasta", 255, 615, 2295, 255);
    optServidor = new QRadioButton(QStringLiteral("Em um ser&vidor (PostgreSQL ou MariaDB)"), this);
    place(optServidor, "optServidor", 2655, 615, 4350, 255);
    optPasta->setChecked(true);
    optPasta->installEventFilter(this);
    optServidor->installEventFilter(this);
}

void Dialog::buildFolderFrame() {
    frmDirDestino = new QGroupBox(QStringLiteral("Diretório do VadidiZU.MDB"), this);
    place(frmDirDestino, "frmDirDestino", 210, 975, 7260, 4110);
    lbltDirDestino = new QLabel(QStringLiteral("&Diretório :"), frmDirDestino);
    place(lbltDirDestino, "lbltDirDestino", 255, 390, 915, 195);
    txtDirDestino = new QLineEdit(frmDirDestino);
    place(txtDirDestino, "txtDirDestino", 1020, 345, 5250, 300);
    // The access key names the path box it stands beside.
    lbltDirDestino->setBuddy(txtDirDestino);
    drvDirDestino = new QComboBox(frmDirDestino);
    place(drvDirDestino, "drvDirDestino", 1020, 720, 3600, 315);
    dlbDirDestino = new DirListBox(frmDirDestino);
    place(dlbDirDestino, "dlbDirDestino", 1020, 1110, 5985, 2790);
    // Screen readers would name the drive list by its value and the folder list not at all.
    drvDirDestino->setAccessibleName(QStringLiteral("Unidade"));
    dlbDirDestino->setAccessibleName(QStringLiteral("Pastas"));
}

// In the folder frame's place, shown instead of it.
void Dialog::buildServerFrame() {
    frmServidor = new QGroupBox(QStringLiteral("Servidor do Banco de Primary Keys"), this);
    place(frmServidor, "frmServidor", 210, 975, 7260, 4110);
    lbltConnectString = new QLabel(QStringLiteral("Connect &String ODBC :"), frmServidor);
    place(lbltConnectString, "lbltConnectString", 255, 390, 6750, 195);
    txtConnectString = new QLineEdit(frmServidor);
    place(txtConnectString, "txtConnectString", 255, 645, 6750, 300);
    // It may hold the writer's password: never shown, copied or read out.
    txtConnectString->setEchoMode(QLineEdit::Password);
    txtConnectString->setAccessibleName(QStringLiteral("Connect String ODBC"));
    lbltConnectString->setBuddy(txtConnectString);
    lbltServidorAjuda = new QLabel(
        QStringLiteral(
            "A connect string de um banco PostgreSQL ou MariaDB em que o usuário pode criar e "
            "apagar tabelas, por exemplo\n"
            "Driver={PostgreSQL Unicode};Server=db;Database=quibel;Uid=quibel_writer;Pwd=...\n\n"
            "OK verifica a conexão e grava a connect string em \"VadidiZU Connect "
            "String\"; as tabelas de Primary Keys dos sistemas passam a ficar nesse banco."),
        frmServidor);
    place(lbltServidorAjuda, "lbltServidorAjuda", 255, 1110, 6750, 1800);
    lbltServidorAjuda->setWordWrap(true);
    lbltServidorAjuda->setTextFormat(Qt::PlainText);
    lbltServidorAjuda->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    frmServidor->hide();
}

void Dialog::buildButtons() {
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    place(cmdOK, "cmdOK", 2730, 5265, 1080, 510);
    cmdCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    place(cmdCancelar, "cmdCancelar", 3960, 5265, 1080, 510);
    // Inside the MDI area a focused auto-default button never hands the
    // default role back; Enter on a focused button is handled below instead.
    cmdOK->setAutoDefault(false);
    cmdCancelar->setAutoDefault(false);
    cmdOK->setDefault(true);

    setTabOrder(optPasta, optServidor);
    setTabOrder(optServidor, drvDirDestino);
    setTabOrder(drvDirDestino, dlbDirDestino);
    setTabOrder(dlbDirDestino, txtDirDestino);
    setTabOrder(txtDirDestino, txtConnectString);
    setTabOrder(txtConnectString, cmdOK);
    setTabOrder(cmdOK, cmdCancelar);
}

void Dialog::connectControls() {
    ConnectGuarded(typingPause_, &QTimer::timeout, this, &Dialog::followTypedPath);
    ConnectGuarded(txtDirDestino, &QLineEdit::textChanged, this, &Dialog::txtDirDestino_Change);
    ConnectGuarded(dlbDirDestino, &DirListBox::changed, this, &Dialog::dlbDirDestino_Change);
    ConnectGuarded(drvDirDestino, &QComboBox::currentIndexChanged, this,
                   &Dialog::drvDirDestino_Change);
    connect(dlbDirDestino, &DirListBox::keyPressed, this, [this](int* keyAscii) {
        RunGuarded(this, [&] { dlbDirDestino_KeyPress(*keyAscii); });
    });
    ConnectGuarded(dlbDirDestino, &DirListBox::gotFocus, this, &Dialog::dlbDirDestino_GotFocus);
    ConnectGuarded(dlbDirDestino, &DirListBox::lostFocus, this, &Dialog::dlbDirDestino_LostFocus);
    connect(dlbDirDestino, &DirListBox::entryDoubleClicked, this,
            [this](int index) { RunGuarded(this, [&] { openEntry(index); }); });
    ConnectGuarded(optPasta, &QRadioButton::toggled, this, &Dialog::optDestino_Click);
    ConnectGuarded(cmdOK, &QPushButton::clicked, this, &Dialog::cmdOK_Click);
    ConnectGuarded(cmdCancelar, &QPushButton::clicked, this, &Dialog::cmdCancelar_Click);
}

QMdiSubWindow* Dialog::subWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void Dialog::Form_Load() {
    if (QMdiSubWindow* sub = subWindow())
        sub->move(place_.load(sub->size(), ChildBounds(sub)));
    bPrimeiraAtivacao = true;
}

void Dialog::Form_Activate() {
    if (!bPrimeiraAtivacao)
        return;
    bPrimeiraAtivacao = false;
    QPointer<Dialog> self(this);
    Yield();
    if (!self || unloaded_)
        return;
    HourglassScope busy;
    // Not the program's own folder, which once installed is /usr/bin.
    txtDirDestino->setText(
        Text(KeyDatabaseDir.empty() ? folders::HomeDirectory() : KeyDatabaseDir));
}

void Dialog::Form_Unload() { place_.save(subWindow() ? subWindow()->pos() : pos()); }

std::string Dialog::ObtemDiretorio() const {
    std::string dir = TrimSpaces(txtDirDestino->text().toStdString());
    if (dir.empty())
        return dir;
    // A relative directory would be stored relative to wherever this program
    // happened to start; keep the folder it really names.
    if (dir[0] != '/')
        dir = folders::AbsolutePath(dir);
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

void Dialog::optDestino_Click() {
    const bool server = optServidor->isChecked();
    lbltMensagem->setText(QString::fromUtf8(server ? kServerMessage : kFolderMessage));
    frmDirDestino->setVisible(!server);
    frmServidor->setVisible(server);
}

void Dialog::cmdOK_Click() {
    if (connecting_)
        return; // one check at a time
    if (optServidor->isChecked())
        createOnServer();
    else
        createInFolder();
}

// What quibel-keydb create --server does: the service checks that the
// connect string reaches a server where tables may be created and dropped,
// then records it.
void Dialog::createOnServer() {
    const std::string connectString = txtConnectString->text().toStdString();
    if (TrimSpaces(connectString).empty()) {
        Tell(this, QString::fromUtf8(kNoConnectString), MsgIcon::Critical);
        txtConnectString->setFocus();
        return;
    }
    if (!MayReplaceKeyServer())
        return;
    // The connect may take up to the login timeout: the window stays responsive meanwhile.
    setBusy(true);
    connecting_ = OffWindowThread::Start<KeyServerOutcome>(
        PostToWindow(this), [connectString] { return DescribeKeyServer(connectString, true); },
        [this, connectString](const KeyServerOutcome& checked, std::exception_ptr failure) {
            connecting_.reset();
            setBusy(false);
            RunGuarded(this, [&] {
                if (closeAsked_) { // given up on: nothing recorded
                    Unload();
                    return;
                }
                if (failure)
                    std::rethrow_exception(failure);
                serverChecked(connectString, checked);
            });
        });
}

void Dialog::serverChecked(const std::string& connectString, const KeyServerOutcome& created) {
    if (!created.ok) {
        // The reason never holds the connect string's passwords.
        LogWithoutFailing(created.Refusal());
        Tell(this, Text(created.Refusal()), MsgIcon::Critical);
        txtConnectString->setFocus();
        return;
    }
    RecordKeyServer(settings_, connectString);
    Tell(this, Text(created.Registered()), MsgIcon::Information);
    emit keyDatabaseCreated();
    Unload();
}

// A server stays the key database past Remover: a create replaces it, and
// Não by default, since every system's programs read their keys there.
bool Dialog::MayReplaceKeyServer() {
    const std::string server = ConfiguredKeyServer(settings_);
    return server.empty() || Ask(this,
                                 Text("O Banco de Primary Keys está no " + KeyServerName(server)) +
                                     QStringLiteral("\nDeseja substituí-lo?"),
                                 MsgAnswer::No);
}

void Dialog::createInFolder() {
    if (typingPause_->isActive())
        followTypedPath();
    if (TrimSpaces(txtDirDestino->text().toStdString()).empty()) {
        Tell(this, QString::fromUtf8(kNoTargetFolder), MsgIcon::Critical);
        txtDirDestino->setFocus();
        return;
    }
    if (!MayReplaceKeyServer())
        return;
    const std::string dir = ObtemDiretorio();
    const std::string file = dir + kKeyDatabaseFileName;
    // Não by default, as Remover's question: Enter, Enter must not empty
    // every system's key table.
    if (KeyDatabaseExists(file)) {
        if (!Ask(this, Text(file) + QStringLiteral("\nJá existe! Deseja substituí-lo?"),
                 MsgAnswer::No))
            return;
    } else if (const auto other = OtherEntryAt(file)) {
        if (!Ask(this, Text(file + " " + *other) + QStringLiteral("\nDeseja substituí-lo?"),
                 MsgAnswer::No))
            return;
    }
    const KeyDatabaseOutcome created = CreateKeyDatabase(settings_, dir);
    if (!created.ok)
        LogWithoutFailing(created.reason);
    if (!created.created) {
        // Said, and the dialog left open, so the user can pick another folder.
        Tell(this, CreateFailure(dir, created.cause), MsgIcon::Critical);
        txtDirDestino->setFocus();
        return;
    }
    if (!created.ok) // in place, but its folder was not synced to the disk
        Tell(this, Text(created.reason), MsgIcon::Exclamation);
    Tell(this, Text(file) + QStringLiteral(" criado!"), MsgIcon::Information);
    emit keyDatabaseCreated();
    Unload();
}

void Dialog::setBusy(bool busy) {
    setEnabled(!busy);
    if (busy)
        busyCursor_ = std::make_unique<HourglassScope>();
    else
        busyCursor_.reset();
    emit keyServerBusy(busy);
}

void Dialog::cmdCancelar_Click() { Unload(); }

void Dialog::Unload() {
    if (QMdiSubWindow* sub = subWindow())
        sub->close();
    else
        close();
}

// Lets the pending window messages be handled once. A close that arrives
// meanwhile unloads the dialog at once; Qt deletes it only after the update
// that yielded has returned.
void Dialog::Yield() { QCoreApplication::processEvents(); }

void Dialog::closeEvent(QCloseEvent* event) {
    if (connecting_) {
        // The check is bounded by the login timeout: the dialog goes when it
        // ends, its result given up, so that nothing is left half-done.
        closeAsked_ = true;
        event->ignore();
        return;
    }
    if (!unloaded_) {
        unloaded_ = true;
        RunGuarded(this, [this] { Form_Unload(); });
    }
    QDialog::closeEvent(event);
}

// An access key clicks a button only when it is released, 100 ms later: the
// choice takes effect at once instead, so that the next key (Alt+S to the
// connect string) finds the controls it names.
bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    auto* option = qobject_cast<QRadioButton*>(watched);
    if (option && event->type() == QEvent::Shortcut &&
        !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        option->setFocus(Qt::ShortcutFocusReason);
        option->setChecked(true);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    // Esc is "&Cancelar", as in every dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        cmdCancelar_Click();
        return;
    }
    // Enter presses the focused button, elsewhere the default one.
    if (PressFocusedButtonOnEnter(event))
        return;
    QDialog::keyPressEvent(event);
}

// --- directory chooser ---

void Dialog::setDrives(const std::vector<std::string>& mountPoints) {
    drives_ = mountPoints;
    const QSignalBlocker quiet(drvDirDestino);
    const std::string shown = drive();
    drvDirDestino->clear();
    for (const std::string& mount : drives_)
        drvDirDestino->addItem(Text(mount), Text(mount));
    const auto at = std::find(drives_.begin(), drives_.end(), shown);
    drvDirDestino->setCurrentIndex(at == drives_.end() ? -1
                                                       : static_cast<int>(at - drives_.begin()));
}

std::string Dialog::drive() const { return drvDirDestino->currentData().toString().toStdString(); }

// Where a drive letter would be read from the path, the mount point that
// holds it; a path that none of them holds leaves the drive list alone.
void Dialog::setDriveFromPath(const std::string& path) {
    const std::string mount = folders::MountPointHolding(path, drives_);
    const auto at = std::find(drives_.begin(), drives_.end(), mount);
    if (!mount.empty() && at != drives_.end())
        drvDirDestino->setCurrentIndex(static_cast<int>(at - drives_.begin()));
}

void Dialog::txtDirDestino_Change() {
    if (EmAtualizacao())
        return;
    // Typed (setText clears the flag): wait for the pause.
    if (txtDirDestino->isModified()) {
        typingPause_->start();
        return;
    }
    typingPause_->stop();
    QPointer<Dialog> self(this);
    bTextoParaLista = true;
    const auto error = dlbDirDestino->setPath(txtDirDestino->text().toStdString());
    if (!error) {
        Yield();
    } else if (error->number != folders::kPathNotFound &&
               saidUnlistable_.insert(folders::AbsolutePath(txtDirDestino->text().toStdString()))
                   .second) {
        TellFsError(this, NumberedError(*error));
    }
    if (self)
        bTextoParaLista = false;
}

void Dialog::followTypedPath() {
    typingPause_->stop();
    txtDirDestino->setModified(false);
    txtDirDestino_Change();
}

void Dialog::dlbDirDestino_Change() {
    const std::string path = dlbDirDestino->path();
    if (!EmAtualizacao()) {
        QPointer<Dialog> self(this);
        bListaParaTexto = true;
        txtDirDestino->setText(Text(path));
        // A folder opened in the list may lie on another mounted file system.
        setDriveFromPath(path);
        Yield();
        if (self)
            bListaParaTexto = false;
    } else if (bTextoParaLista) {
        setDriveFromPath(path);
    } else if (bDriveParaLista) {
        txtDirDestino->setText(Text(path));
    }
}

void Dialog::drvDirDestino_Change() {
    if (EmAtualizacao())
        return;
    QPointer<Dialog> self(this);
    bDriveParaLista = true;
    const auto error = dlbDirDestino->setPath(folders::DriveCurrentDirectory(drive(), drives_));
    if (!error)
        Yield();
    else
        TellFsError(this, Text(error->description));
    if (self)
        bDriveParaLista = false;
}

void Dialog::dlbDirDestino_KeyPress(int& KeyAscii) {
    if (KeyAscii != kEnter)
        return;
    KeyAscii = 0;
    const std::string highlighted = dlbDirDestino->entryPath(dlbDirDestino->listIndex());
    if (!highlighted.empty() && dlbDirDestino->path() != highlighted)
        openEntry(dlbDirDestino->listIndex());
}

// Opening a folder of the list, by Enter or double-click. The folder may have
// gone or be unreadable: say so instead of leaving the click unanswered.
void Dialog::openEntry(int index) {
    const std::string target = dlbDirDestino->entryPath(index);
    if (target.empty())
        return;
    if (const auto error = dlbDirDestino->setPath(target))
        TellFsError(this, NumberedError(*error));
}

void Dialog::dlbDirDestino_GotFocus() { cmdOK->setDefault(false); }

void Dialog::dlbDirDestino_LostFocus() { cmdOK->setDefault(true); }

} // namespace qdb::frmCriaMDB
