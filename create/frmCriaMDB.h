// The create dialog: choose a directory and create an empty key database there.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;

namespace qdb {
class DirListBox;
class frmMain;

namespace frmCriaMDB {

// mnuCriarMDB_Click: opens the one create dialog, or brings it to the front.
void Open(frmMain& main);

class Dialog;
// The create dialog while it is loaded, else nullptr.
Dialog* Current();

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(frmMain& main);

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdOK_Click();
    void cmdCancelar_Click();

    // The directory chooser: the path box, the directory list and the drive
    // list kept in step.
    void txtDirDestino_Change();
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
    QMdiSubWindow* subWindow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool EmAtualizacao() const { return bDriveParaLista || bListaParaTexto || bTextoParaLista; }
    std::string ObtemDiretorio() const;
    void Unload();
    void Yield();
    void setDriveFromPath(const std::string& path);
    void openEntry(int index);
    void build();

    frmMain& main_;
    QLabel* lbltMensagem = nullptr;
    QGroupBox* frmDirDestino = nullptr;
    QLabel* lbltDirDestino = nullptr;
    QLineEdit* txtDirDestino = nullptr;
    QComboBox* drvDirDestino = nullptr;
    DirListBox* dlbDirDestino = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancelar = nullptr;

    std::vector<std::string> drives_;
    bool bPrimeiraAtivacao = false;
    bool bTextoParaLista = false;
    bool bListaParaTexto = false;
    bool bDriveParaLista = false;
    bool unloaded_ = false;
};

} // namespace frmCriaMDB
} // namespace qdb
