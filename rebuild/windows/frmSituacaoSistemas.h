// Ferramentas › Banco de Primary Keys › "Situação dos sistemas...": one row
// per registered system (its Connect String, its key table, whether that is
// current), checked in the background and rebuilt from here. The rows' texts
// and the checks live in rebuild/ (SystemsStatus, SystemsCheck); this window
// wires its widgets to them.
#pragma once

#include "widgets/StoredPosition.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;
class QPushButton;
class QTreeWidget;

namespace qdb {

class ErrorReporter;
class SettingsStore;
class SystemsCheck;
class frmAtualizaSistema;

class frmSituacaoSistemas final : public QDialog {
    Q_OBJECT
public:
    // The list's columns.
    enum Column { Sistema, ConnectString, TabelaDeChaves, Situacao };

    frmSituacaoSistemas(SettingsStore& settings, ErrorReporter& reporter);
    ~frmSituacaoSistemas() override;

    QMdiSubWindow* LoadInto(QMdiArea* area);
    void Shown(bool fresh);
    QMdiSubWindow* subWindow() const { return subWindow_; }
    bool isUnloaded() const { return unloaded_; }

    void cmdVerificar_Click();
    void cmdCancelar_Click();
    void cmdAtualizar_Click();
    void cmdAtualizarTodos_Click();
    void cmdFechar_Click();
    void reject() override; // Esc: stops a check, else closes

    // A check is running in the background.
    bool checking() const { return check_ != nullptr; }
    bool rebuildRunning() const { return rebuildRunning_; }
    // As frmAtualizaMDB's: stops the running rebuild and those still to come.
    bool CancelRebuild();

signals:
    void rebuildRunningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void FillRows();
    // The rows chosen, or every row when none is.
    std::vector<int> RowsToCheck() const;
    std::vector<int> SelectedRows() const;
    // Counts (compare false) or checks the rows, in the background.
    void StartCheck(const std::vector<int>& rows, bool compare);
    void StopCheck();
    void CheckEnded();
    // One rebuild through the progress window; whether it succeeded.
    struct Rebuild {
        bool sucesso = false;
        bool cancelled = false;
    };
    Rebuild RebuildSystem(const std::string& system, ErrorReporter& reporter, bool tellSuccess);
    // Runs the rebuilds with the workspace kept out, then counts their rows again.
    void RunRebuilds(const std::function<void()>& rebuilds, const std::vector<int>& rows);
    int RowOf(const std::string& system) const;
    void UpdateButtons();

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    StoredPlace place_;
    QPointer<QMdiSubWindow> subWindow_;
    QLabel* lblSistemas = nullptr;
    QTreeWidget* lvwSistemas = nullptr;
    QLabel* lblEstado = nullptr;
    QPushButton* cmdVerificar = nullptr;
    QPushButton* cmdCancelar = nullptr;
    QPushButton* cmdAtualizar = nullptr;
    QPushButton* cmdAtualizarTodos = nullptr;
    QPushButton* cmdFechar = nullptr;
    std::vector<std::string> systems_; // row by row
    std::vector<std::string> keyTables_;
    std::shared_ptr<SystemsCheck> check_;
    std::vector<int> checkRows_;           // the running check's rows, by its index
    std::vector<QString> situationBefore_; // what they said before it, for a cancel
    bool comparing_ = false;               // the running check compares, not only counts
    bool unloaded_ = false;
    bool rebuildRunning_ = false;
    bool stopRebuilds_ = false;
    frmAtualizaSistema* progress_ = nullptr; // while a rebuild runs
};

} // namespace qdb
