// The create dialog: choose a directory and create an empty key database
// there, or name a server database that holds the key tables instead.
#pragma once

#include "widgets/StoredPosition.h"

#include <QDialog>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QRadioButton;
class QTimer;

namespace qdb {
class DirListBox;
class HourglassScope;
class OffWindowThread;
class SettingsStore;
struct KeyServerOutcome;

namespace frmCriaMDB {

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(SettingsStore& settings);
    ~Dialog() override;

    // Puts the dialog into a new fixed-size child window of area and loads it.
    QMdiSubWindow* LoadInto(QMdiArea* area);
    // After the main window has shown and activated it; fresh: just loaded.
    void Shown(bool fresh);

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdOK_Click();
    void cmdCancelar_Click();
    // The folder or the server: shows the controls of the one chosen.
    void optDestino_Click();

    // The directory chooser: the path box, the directory list and the drive
    // list kept in step.
    void txtDirDestino_Change();
    // The directory list follows what the user typed once typing pauses, or
    // at Enter: not at each key, where every half-typed folder could stop it.
    void followTypedPath();
    void dlbDirDestino_Change();
    void drvDirDestino_Change();
    void dlbDirDestino_KeyPress(int& KeyAscii);
    void dlbDirDestino_GotFocus();
    void dlbDirDestino_LostFocus();

    // The drives offered: the mounted file systems, read when the dialog is
    // made (a test may offer others, such as one that has gone away).
    void setDrives(const std::vector<std::string>& mountPoints);
    // The drive shown: the mount point chosen, "" when none.
    std::string drive() const;

    bool isUnloaded() const { return unloaded_; }
    // "&OK" is checking a server, away from the window's thread.
    bool connecting() const { return connecting_ != nullptr; }
    QMdiSubWindow* subWindow() const;

signals:
    // "&OK" created the key database and recorded its directory, or checked
    // and recorded the server's connect string.
    void keyDatabaseCreated();
    // A server check began (true) or ended: the main window takes no other
    // key database command meanwhile.
    void keyServerBusy(bool busy);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool EmAtualizacao() const { return bDriveParaLista || bListaParaTexto || bTextoParaLista; }
    std::string ObtemDiretorio() const;
    void createInFolder();
    void createOnServer();
    // The server check's outcome, back on the window's thread.
    void serverChecked(const std::string& connectString, const KeyServerOutcome& checked);
    // While a server is checked: the controls disabled, the busy cursor shown.
    void setBusy(bool busy);
    // With a server configured: whether the user agrees to replace it.
    bool MayReplaceKeyServer();
    void Unload();
    void Yield();
    void setDriveFromPath(const std::string& path);
    void openEntry(int index);
    void build();
    void buildMessage(const QFont& dialogFont);
    void buildDestinationChoice();
    void buildFolderFrame();
    void buildServerFrame();
    // "&OK" and "&Cancelar", and the order Tab goes through the controls in.
    void buildButtons();
    void connectControls();

    SettingsStore& settings_;
    StoredPlace place_;
    QLabel* lbltMensagem = nullptr;
    QRadioButton* optPasta = nullptr;
    QRadioButton* optServidor = nullptr;
    QGroupBox* frmDirDestino = nullptr;
    QLabel* lbltDirDestino = nullptr;
    QLineEdit* txtDirDestino = nullptr;
    QComboBox* drvDirDestino = nullptr;
    DirListBox* dlbDirDestino = nullptr;
    QGroupBox* frmServidor = nullptr;
    QLabel* lbltConnectString = nullptr;
    QLineEdit* txtConnectString = nullptr;
    QLabel* lbltServidorAjuda = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancelar = nullptr;

    std::vector<std::string> drives_;
    QTimer* typingPause_ = nullptr;
    std::set<std::string> saidUnlistable_; // folders whose listing failed, each said once
    bool bPrimeiraAtivacao = false;
    bool bTextoParaLista = false;
    bool bListaParaTexto = false;
    bool bDriveParaLista = false;
    bool unloaded_ = false;
    std::unique_ptr<OffWindowThread> connecting_; // the server check, while it runs
    std::unique_ptr<HourglassScope> busyCursor_;
    bool closeAsked_ = false; // while connecting: the dialog goes when the check ends
};

} // namespace frmCriaMDB
} // namespace qdb
