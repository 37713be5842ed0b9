#include "app/frmMain.h"
#include "app/ErrorLogWindow.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/OffWindowThread.h"
#include "core/SettingsStore.h"
#include "core/Version.h"
#include "create/windows/frmCriaMDB.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/ServerKeyStore.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/systems/KeyServerRemoval.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/windows/frmSituacaoSistemas.h"
#include "widgets/FatalError.h"
#include "widgets/MessageBoxErrorReporter.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"
#include "widgets/PostToWindow.h"
#include "widgets/StoredPosition.h"
#include "widgets/Twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <functional>

namespace qdb {

namespace {

constexpr const char* kApp = "Sorvane";
constexpr const char* kSection = "Settings";

// The name matters beyond labelling: RebuildRunning finds mnuCriarRegras by it.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool enabled) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

// parentMenu must be a QMenuBar or a QMenu, as the cast in the else branch is unchecked. The name
// goes on the menu and on its action; findChild tells the two apart by type.
QMenu* AddMenu(QWidget* parentMenu, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parentMenu);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    if (auto* bar = qobject_cast<QMenuBar*>(parentMenu))
        bar->addMenu(menu);
    else
        static_cast<QMenu*>(parentMenu)->addMenu(menu);
    return menu;
}

void AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// Minimized children in rows along the bottom of the workspace, left to right.
void LineUpMinimized(QMdiArea* area) {
    const int areaWidth = area->viewport()->width();
    int x = 0, bottom = area->viewport()->height(), rowHeight = 0;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized() || sub->isHidden())
            continue;
        const QSize size = sub->size();
        // Starts a new row above when the child would cross the right edge. In an area 500 wide
        // and 400 high, children of 200 by 30 land at (0,370), (200,370) and then (0,340). With x
        // at 0 there is no wrap, so a child wider than the area still gets its place.
        if (x > 0 && x + size.width() > areaWidth) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        sub->move(x, bottom - size.height());
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
}

// The part of the screen a window at rect may use: that of the screen it
// would stand on, else the primary screen's.
QRect ScreenRoom(QRect rect) {
    const QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

frmMain::frmMain(SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("workspace"));
    mdiArea_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdiArea_);
    // The menus come before the load, whose minimumSizeHint() counts the menu bar. The load reads
    // the settings and may throw out of the constructor.
    CreateMenus();
    MDIForm_Load();
}

// A server call still running gives its result to no one.
frmMain::~frmMain() {
    removing_.reset();
    removingCursor_.reset();
}

void frmMain::CreateMenus() {
    QMenu* mnuFerramentas = AddMenu(menuBar(), "mnuFerramentas", QStringLiteral("&Ferramentas"));
    QMenu* mnuBancoPKs = AddMenu(mnuFerramentas, "mnuBancoPKs",
                                 QStringLiteral("&Banco de Primary Keys (VadidiZU.MDB)     "));
    mnuAtualizarMDB =
        AddItem(mnuBancoPKs, "mnuAtualizarMDB", QStringLiteral("&Atualizar..."), false);
    mnuSituacaoSistemas = AddItem(mnuBancoPKs, "mnuSituacaoSistemas",
                                  QStringLiteral("&Situação dos sistemas..."), false);
    AddSeparator(mnuBancoPKs, "Sep2");
    mnuCriarMDB = AddItem(mnuBancoPKs, "mnuCriarMDB", QStringLiteral("Cr&iar..."), false);
    mnuRemoverMDB = AddItem(mnuBancoPKs, "mnuRemoverMDB", QStringLiteral("&Remover "), false);
    mnuCompactarMDB =
        AddItem(mnuBancoPKs, "mnuCompactarMDB", QStringLiteral("Co&mpactar MDB"), false);
    AddItem(mnuFerramentas, "mnuCriarRegras", QStringLiteral("&Criar Regras de Negócios"), true);
    AddSeparator(mnuFerramentas, "Sep1");
    QAction* mnuSair = AddItem(mnuFerramentas, "mnuSair", QStringLiteral("&Sair"), true);

    mnuJanelas = AddMenu(menuBar(), "mnuJanelas", QStringLiteral("&Janelas"));
    QAction* emCascata =
        AddItem(mnuJanelas, "mnuJanelasEmCascata", QStringLiteral("Em &cascata"), true);
    QAction* arranjarIcones =
        AddItem(mnuJanelas, "mnuJanelasArranjarIcones", QStringLiteral("A&rranjar ícones"), true);

    ConnectGuarded(mnuAtualizarMDB, &QAction::triggered, this, &frmMain::mnuAtualizarMDB_Click);
    ConnectGuarded(mnuSituacaoSistemas, &QAction::triggered, this,
                   &frmMain::mnuSituacaoSistemas_Click);
    ConnectGuarded(mnuCriarMDB, &QAction::triggered, this, &frmMain::mnuCriarMDB_Click);
    ConnectGuarded(mnuRemoverMDB, &QAction::triggered, this, &frmMain::mnuRemoverMDB_Click);
    ConnectGuarded(mnuCompactarMDB, &QAction::triggered, this, &frmMain::mnuCompactarMDB_Click);
    ConnectGuarded(mnuSair, &QAction::triggered, this, &frmMain::mnuSair_Click);
    ConnectGuarded(emCascata, &QAction::triggered, this, &frmMain::mnuJanelasEmCascata_Click);
    ConnectGuarded(arranjarIcones, &QAction::triggered, this,
                   &frmMain::mnuJanelasArranjarIcones_Click);
    QMenu* mnuAjuda = AddMenu(menuBar(), "mnuAjuda", QStringLiteral("Aj&uda"));
    QAction* registro =
        AddItem(mnuAjuda, "mnuRegistroErros", QStringLiteral("&Registro de erros..."), true);
    QAction* sobre = AddItem(mnuAjuda, "mnuSobre", QStringLiteral("&Sobre..."), true);
    ConnectGuarded(registro, &QAction::triggered, this, &frmMain::mnuRegistroErros_Click);
    ConnectGuarded(sobre, &QAction::triggered, this, &frmMain::mnuSobre_Click);

    // The window list: the open children below the menu's own items.
    connect(mnuJanelas, &QMenu::aboutToShow, this, &frmMain::FillWindowList);
}

// Rebuilds the list from nothing each time the menu opens, so titles and the tick are current.
// Deleting a QAction also takes it out of the menu, and windowListItems_ must be cleared with it
// or the next call would delete the same items twice.
void frmMain::FillWindowList() {
    for (QAction* item : windowListItems_)
        delete item;
    windowListItems_.clear();
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty())
        return;
    windowListItems_.append(mnuJanelas->addSeparator());
    int number = 0;
    for (QMdiSubWindow* child : children) {
        ++number;
        QAction* item =
            mnuJanelas->addAction(QStringLiteral("&%1 %2").arg(number).arg(child->windowTitle()));
        item->setCheckable(true);
        item->setChecked(child == mdiArea_->activeSubWindow());
        connect(item, &QAction::triggered, mdiArea_,
                [area = mdiArea_, child] { area->setActiveSubWindow(child); });
        windowListItems_.append(item);
    }
}

void frmMain::SetKeyDatabaseMenus(bool present) {
    mnuAtualizarMDB->setEnabled(present);
    mnuSituacaoSistemas->setEnabled(present);
    // A file is replaced after Remover; a server stays the key database past
    // Remover (it drops the key tables only), so Criar is the way from it to
    // another server or to a file, the dialog asking first.
    mnuCriarMDB->setEnabled(!present || !ConfiguredKeyServer(settings_).empty());
    mnuRemoverMDB->setEnabled(present);
    mnuCompactarMDB->setEnabled(present);
}

void frmMain::MDIForm_Load() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(800, 600);
    auto read = [this](const char* key, const std::string& fallback) {
        return ReadNumber(settings_.GetSetting(kApp, kSection, key, fallback));
    };
    fitFrameToScreen_ = settings_.GetSetting(kApp, kSection, "MAINWidth", "").empty() &&
                        settings_.GetSetting(kApp, kSection, "MAINHeight", "").empty();
    const double width = read("MAINWidth", NumberText(PixelsToTwipsX(screenSize.width())));
    const double height = read("MAINHeight", NumberText(PixelsToTwipsY(screenSize.height())));
    // The smallest window that still shows its menu stands in for the system's minimum.
    const QRect stored(StoredPosition(settings_, "MAIN"),
                       TwipsSize(width, height).expandedTo(minimumSizeHint()));
    // Saved on a larger screen, it would run off this one; the frame is
    // fitted again once the window manager has told its size.
    const QRect room = ScreenRoom(stored);
    const QRect shown = room.isEmpty() ? stored : FitWithin(stored, room);
    move(shown.topLeft());
    resize(shown.size());
    if (!fitFrameToScreen_ && shown != stored)
        movedIn_ = shown;
    checkFrame_ = true;
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FitFrameToScreen(); // where the frame is known before the window manager says it
}

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FitFrameToScreen();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FitFrameToScreen();
}

void frmMain::FitFrameToScreen() {
    const QSize frame = frameGeometry().size() - size();
    if (!checkFrame_ || !isVisible() || frame.isEmpty())
        return;
    checkFrame_ = false;
    if (fitFrameToScreen_) {
        fitFrameToScreen_ = false;
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->geometry();
        resize((area.size() - frame).expandedTo(minimumSizeHint()));
        move(area.topLeft()); // the frame's corner
        return;
    }
    // Title bar and borders in sight too, the title buttons among them; a
    // maximized window is the window manager's to place.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect room = ScreenRoom(frameGeometry());
    const QRect fitted = room.isEmpty() ? frameGeometry() : FitWithin(frameGeometry(), room);
    if (fitted == frameGeometry())
        return;
    const QSize client = (fitted.size() - frame).expandedTo(minimumSizeHint());
    resize(client);
    move(fitted.topLeft());
    movedIn_ = QRect(fitted.topLeft(), client);
}

void frmMain::MDIForm_Unload() {
    // Still where it was moved into sight: the stored values stay for the
    // screen they were saved on.
    if (movedIn_ && QRect(pos(), size()) == *movedIn_)
        return;
    // As the window reports itself now, maximized or not.
    StorePosition(settings_, "MAIN", pos());
    settings_.SaveSetting(kApp, kSection, "MAINWidth", NumberText(PixelsToTwipsX(width())));
    settings_.SaveSetting(kApp, kSection, "MAINHeight", NumberText(PixelsToTwipsY(height())));
}

void frmMain::RebuildRunning(bool running) {
    rebuildRunning_ = running;
    mdiArea_->setEnabled(!running);
    EnableKeyDatabaseMenu();
    findChild<QAction*>("mnuCriarRegras")->setEnabled(!running);
    mnuJanelas->menuAction()->setEnabled(!running);
    // Once the rebuild's event loop has returned: the children may close then.
    if (!running && leaveAfterRebuild_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::EnableKeyDatabaseMenu() {
    findChild<QMenu*>("mnuBancoPKs")
        ->menuAction()
        ->setEnabled(!rebuildRunning_ && keyServerCalls_ == 0);
}

void frmMain::KeyServerBusy(bool busy) {
    keyServerCalls_ += busy ? 1 : -1;
    EnableKeyDatabaseMenu();
    if (keyServerCalls_ == 0 && leaveAfterKeyServer_) {
        leaveAfterKeyServer_ = false; // asked once: a close refused later stays refused
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (keyServerCalls_ > 0) {
        // Bounded by the login timeout: the program leaves once the call has
        // ended, a create giving up its result, so that nothing is left half-done.
        event->ignore();
        leaveAfterKeyServer_ = true;
        if (auto* dialog = OpenChild<frmCriaMDB::Dialog>(); dialog && dialog->connecting())
            dialog->close();
        return;
    }
    // A rebuild runs from the rebuild dialog or from "Situação dos sistemas...".
    std::function<bool()> rebuildRunning, cancelRebuild;
    if (auto* dialog = OpenChild<frmAtualizaMDB>(); dialog && dialog->rebuildRunning()) {
        rebuildRunning = [dialog = QPointer(dialog)] { return dialog && dialog->rebuildRunning(); };
        cancelRebuild = [dialog = QPointer(dialog)] { return dialog && dialog->CancelRebuild(); };
    } else if (auto* status = OpenChild<frmSituacaoSistemas>();
               status && status->rebuildRunning()) {
        rebuildRunning = [status = QPointer(status)] { return status && status->rebuildRunning(); };
        cancelRebuild = [status = QPointer(status)] { return status && status->CancelRebuild(); };
    }
    if (rebuildRunning) {
        event->ignore();
        if (leaveAfterRebuild_)
            return;
        bool leave = false;
        RunGuarded(this, [&] {
            leave =
                Ask(this,
                    QStringLiteral("Uma atualização está em andamento. Deseja cancelá-la e sair?"),
                    MsgAnswer::No);
        });
        if (!leave)
            return;
        leaveAfterRebuild_ = true;
        if (!rebuildRunning()) { // it ended while the question was up
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        // While the key table is being replaced this refuses: the program leaves when that ends.
        cancelRebuild();
        return;
    }
    for (QMdiSubWindow* child : mdiArea_->subWindowList()) {
        if (!child->close()) { // a child that is still busy keeps the application open
            event->ignore();
            return;
        }
    }
    RunGuarded(this, [this] { MDIForm_Unload(); });
    event->accept();
}

// make must return a child already loaded into the workspace, since subWindow() is used at once.
// fresh tells Shown() whether the child was just made.
template <class Child, class Make> void frmMain::ShowChild(Make make) {
    Child* child = OpenChild<Child>();
    const bool fresh = child == nullptr;
    if (fresh)
        child = make();
    // QPointer turns null when the child is deleted; isUnloaded() covers one that is closed but
    // still exists.
    QPointer<Child> alive(child);
    QMdiSubWindow* sub = child->subWindow();
    sub->show();
    sub->raise();
    mdiArea_->setActiveSubWindow(sub);
    // Activation lets events run: the child may have been closed meanwhile.
    if (alive && !alive->isUnloaded())
        alive->Shown(fresh);
}

void frmMain::mnuAtualizarMDB_Click() {
    ShowChild<frmAtualizaMDB>([this] {
        auto* dialog = new frmAtualizaMDB(settings_, MessageBoxErrorReporter::instance());
        // Connected before LoadInto, so a change signalled during loading is not missed.
        connect(dialog, &frmAtualizaMDB::rebuildRunningChanged, this,
                [this](bool running) { RebuildRunning(running); });
        dialog->LoadInto(mdiArea_);
        return dialog;
    });
}

void frmMain::mnuSituacaoSistemas_Click() {
    ShowChild<frmSituacaoSistemas>([this] {
        auto* window = new frmSituacaoSistemas(settings_, MessageBoxErrorReporter::instance());
        connect(window, &frmSituacaoSistemas::rebuildRunningChanged, this,
                [this](bool running) { RebuildRunning(running); });
        window->LoadInto(mdiArea_);
        return window;
    });
}

void frmMain::mnuCriarMDB_Click() {
    ShowChild<frmCriaMDB::Dialog>([this] {
        auto* dialog = new frmCriaMDB::Dialog(settings_);
        connect(dialog, &frmCriaMDB::Dialog::keyDatabaseCreated, this,
                [this] { SetKeyDatabaseMenus(true); });
        connect(dialog, &frmCriaMDB::Dialog::keyServerBusy, this,
                [this](bool busy) { KeyServerBusy(busy); });
        dialog->LoadInto(mdiArea_);
        return dialog;
    });
}

void frmMain::mnuRemoverMDB_Click() {
    if (!ConfiguredKeyServer(settings_).empty()) {
        RemoveFromServer();
        return;
    }
    if (!Ask(this, QStringLiteral("Deseja realmente remover o Banco VadidiZU.MDB?"), MsgAnswer::No))
        return;
    // The removal never fails as a whole; what stayed goes to the error log.
    if (const KeyDatabaseOutcome removed = RemoveKeyDatabaseAt(settings_, KeyDatabaseDir);
        !removed.ok)
        LogWithoutFailing(removed.reason);
    SetKeyDatabaseMenus(false);
}

// The registered systems' key tables only, as the command line's remove. The
// server stays the key database, as the next start finds it: the menus stay.
void frmMain::RemoveFromServer() {
    if (removing_)
        return; // one at a time
    KeyServerBusy(true);
    removingCursor_ = std::make_unique<HourglassScope>();
    removing_ = OffWindowThread::Start<KeyServerOutcome>(
        PostToWindow(this),
        [server = ConfiguredKeyServer(settings_)] { return DescribeKeyServer(server, false); },
        [this](const KeyServerOutcome& server, std::exception_ptr failure) {
            const bool leaving = leaveAfterKeyServer_; // then nothing is asked
            removing_.reset();
            removingCursor_.reset();
            KeyServerBusy(false);
            RunGuarded(this, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                if (!leaving)
                    AskToRemoveFromServer(server);
            });
        });
}

void frmMain::AskToRemoveFromServer(const KeyServerOutcome& server) {
    if (!server.ok) {
        MessageBoxErrorReporter::instance().ReportError(
            CantConnectToKeyDatabase(server.reason, KeyServerName(ConfiguredKeyServer(settings_))));
        return;
    }
    if (!Ask(this, QString::fromStdString(KeyServerRemovalQuestion(server)), MsgAnswer::No))
        return;
    KeyServerBusy(true);
    // A store of its own: the thread may outlive the window.
    removing_ = OffWindowThread::Start<KeyServerOutcome>(
        PostToWindow(this),
        [file = settings_.file()] {
            SettingsStore settings(file);
            return RemoveRegisteredKeyTables(settings);
        },
        [this](const KeyServerOutcome& removed, std::exception_ptr failure) {
            removing_.reset();
            removingCursor_.reset();
            KeyServerBusy(false);
            RunGuarded(this, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                SayRemovedFromServer(removed);
            });
        });
}

void frmMain::SayRemovedFromServer(const KeyServerOutcome& removed) {
    if (!removed.ok)
        MessageBoxErrorReporter::instance().ReportError(
            removed.Reached() ? removed.reason
                              : CantConnectToKeyDatabase(
                                    removed.reason, KeyServerName(ConfiguredKeyServer(settings_))));
}

void frmMain::mnuCompactarMDB_Click() {
    MessageRequest message;
    message.text = QStringLiteral("Não implementado"); // titled with the default "Sorvane"
    ShowMessage(this, message);
}

// Goes through closeEvent, with the same question during a rebuild as the close box.
void frmMain::mnuSair_Click() { close(); }

void frmMain::mnuRegistroErros_Click() {
    if (!errorLog_)
        errorLog_ = new ErrorLogWindow(this);
    else
        errorLog_->reload();
    errorLog_->show();
    errorLog_->raise();
    errorLog_->activateWindow();
}

void frmMain::mnuSobre_Click() {
    std::string where = "não configurado";
    // Named from the connect string alone: the box never waits on a server.
    if (const std::string server = ConfiguredKeyServer(settings_); !server.empty()) {
        where = KeyServerName(server);
    } else if (!KeyDatabaseDir.empty()) {
        const std::string file = KeyDatabaseDir + kKeyDatabaseFileName;
        where = file + (KeyDatabaseExists(file) ? "" : " (ausente)");
    }
    Tell(this,
         QString::fromStdString(std::string(kAppTitle) + "\nVersão " + kVersion +
                                "\n\nBanco de Primary Keys: " + where),
         MsgIcon::Information);
}

void frmMain::mnuJanelasEmCascata_Click() { mdiArea_->cascadeSubWindows(); }

void frmMain::mnuJanelasArranjarIcones_Click() { LineUpMinimized(mdiArea_); }

} // namespace qdb
