// The rebuild dialog: pick an application system and rebuild its key table.
#pragma once

#include "widgets/StoredPosition.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;

class QMdiArea;
class QPushButton;

namespace qdb {

class ElidingComboBox;
class SettingsStore;
class ErrorReporter;
class frmAtualizaSistema;

class frmAtualizaMDB final : public QDialog {
    Q_OBJECT
public:
    frmAtualizaMDB(SettingsStore& settings, ErrorReporter& reporter);

    // Puts the dialog into a new fixed-size child window of area and loads it.
    QMdiSubWindow* LoadInto(QMdiArea* area);
    // After the main window has shown and activated it.
    void Shown(bool fresh);

    QMdiSubWindow* subWindow() const { return subWindow_; }
    bool isUnloaded() const { return unloaded_; }

    void cmdAtualizar_Click();
    void cmdCancelar_Click();
    void reject() override; // Esc
    // A rebuild is running from this dialog.
    bool rebuildRunning() const { return rebuildRunning_; }
    // Stops the running rebuild without a word, replacing nothing, for a
    // program that is leaving; false when the key table is being replaced
    // (the rebuild then ends by itself).
    bool CancelRebuild();

signals:
    // A rebuild started (true) or its window closed (false).
    void rebuildRunningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    StoredPlace place_;
    QPointer<QMdiSubWindow> subWindow_;
    QLabel* Label1 = nullptr;
    QGroupBox* fraSistema = nullptr;
    QLabel* lbltSistema = nullptr;
    ElidingComboBox* cboSistema = nullptr;
    QCheckBox* chkUtilizaNerix = nullptr;
    QPushButton* cmdAtualizar = nullptr;
    QPushButton* cmdCancelar = nullptr;
    bool bPrimeiraAtivacao = false;
    bool unloaded_ = false;
    bool rebuildRunning_ = false;
    frmAtualizaSistema* progress_ = nullptr; // while a rebuild runs
};

} // namespace qdb
