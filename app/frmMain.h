// The main window: an MDI frame whose menu carries every command of the tool.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;

class QMdiArea;
class QMenu;

namespace qdb {

class ErrorLogWindow;
class HourglassScope;
class OffWindowThread;
class SettingsStore;
struct KeyServerOutcome;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // Loads the window: its geometry comes from the settings (throws SettingsError).
    explicit frmMain(SettingsStore& settings, QWidget* parent = nullptr);
    ~frmMain() override;

    void SetKeyDatabaseMenus(bool present);
    // A call on the key server runs, here or in the create dialog.
    bool keyServerBusy() const { return keyServerCalls_ > 0; }

    QMdiArea* workspace() const { return mdiArea_; }
    SettingsStore& settings() const { return settings_; }

    // The loaded child window of that kind, if any (one of each kind is open at most).
    template <class Child> Child* OpenChild() const {
        for (QMdiSubWindow* sub : mdiArea_->subWindowList())
            if (auto* child = qobject_cast<Child*>(sub->widget()); child && !child->isUnloaded())
                return child;
        return nullptr;
    }

    void mnuAtualizarMDB_Click();
    void mnuSituacaoSistemas_Click();
    void mnuCriarMDB_Click();
    void mnuRemoverMDB_Click();
    void mnuCompactarMDB_Click();
    void mnuSair_Click();
    void mnuRegistroErros_Click();
    void mnuSobre_Click();
    void mnuJanelasEmCascata_Click();
    void mnuJanelasArranjarIcones_Click();

protected:
    // Unloads every child first (each saves its position), then saves the geometry.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Opens the one child of that kind (made by make, which loads it), or
    // brings the open one to the front.
    template <class Child, class Make> void ShowChild(Make make);
    void MDIForm_Load();
    void MDIForm_Unload();
    void CreateMenus();
    // Remover on a server: the server described, the question, then the key
    // tables dropped, each server call away from the window's thread.
    void RemoveFromServer();
    void AskToRemoveFromServer(const KeyServerOutcome& server);
    void SayRemovedFromServer(const KeyServerOutcome& removed);
    // A call on the key server began (true) or ended, here or in the create
    // dialog: no other key database command meanwhile, and a close waits for it.
    void KeyServerBusy(bool busy);
    void EnableKeyDatabaseMenu();
    void FillWindowList();
    // On a first start the whole screen is the frame's, not the client area's:
    // once the window manager has told the frame's size, the window is fitted.
    void FitFrameToScreen();
    // While a rebuild runs only "&Sair" and the close box take input; the
    // rebuild's own window takes the rest.
    void RebuildRunning(bool running);

    SettingsStore& settings_;
    QMdiArea* mdiArea_ = nullptr;
    // Menu items, object names as the menu table gives them (mnuAtualizarMDB, ...).
    QAction* mnuAtualizarMDB = nullptr;
    QAction* mnuSituacaoSistemas = nullptr;
    QAction* mnuCriarMDB = nullptr;
    QAction* mnuRemoverMDB = nullptr;
    QAction* mnuCompactarMDB = nullptr;
    QMenu* mnuJanelas = nullptr;
    QList<QAction*> windowListItems_;
    QPointer<ErrorLogWindow> errorLog_; // Ajuda › "Registro de erros...", while open
    bool fitFrameToScreen_ = false;
    bool checkFrame_ = false; // the frame is fitted to the screen once its size is known
    // Where the window was moved into sight at start, while it stands there.
    std::optional<QRect> movedIn_;
    bool leaveAfterRebuild_ = false; // "Sim" to leaving during a rebuild
    bool rebuildRunning_ = false;
    int keyServerCalls_ = 0;                    // running, here or in the create dialog
    bool leaveAfterKeyServer_ = false;          // closed while one ran
    std::unique_ptr<OffWindowThread> removing_; // Remover's server call, while it runs
    std::unique_ptr<HourglassScope> removingCursor_;
};

} // namespace qdb
