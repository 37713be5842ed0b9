// The rebuild dialog: pick an application system and rebuild its key table.
#pragma once

#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

class QPushButton;

namespace qdb {

class frmMain;
class SettingsStore;
class ErrorReporter;

class frmAtualizaMDB final : public QDialog {
    Q_OBJECT
public:
    // mnuAtualizarMDB_Click: opens the one rebuild dialog, or brings it to the front.
    static void Open(frmMain& main);
    // The open dialog, if any.
    static frmAtualizaMDB* instance();

    QMdiSubWindow* subWindow() const { return subWindow_; }

    void cmdAtualizar_Click();
    void cmdCancelar_Click();
    void reject() override; // Esc

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    frmAtualizaMDB(SettingsStore& settings, ErrorReporter& reporter);
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    QPointer<QMdiSubWindow> subWindow_;
    QLabel* Label1 = nullptr;
    QGroupBox* fraSistema = nullptr;
    QLabel* lbltSistema = nullptr;
    QComboBox* cboSistema = nullptr;
    QCheckBox* chkUtilizaNerix = nullptr;
    QPushButton* cmdAtualizar = nullptr;
    QPushButton* cmdCancelar = nullptr;
    bool bPrimeiraAtivacao = false;
    bool unloaded_ = false;
};

} // namespace qdb
