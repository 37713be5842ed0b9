// The modal rebuild progress window: starts the rebuild at its first
// activation, on a thread of its own, shows its progress, and unloads itself
// when the run ends. "Cancelar" (also Esc and the close box) stops the run.
#pragma once

#include <QDialog>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qdb {

class SettingsStore;
class ErrorReporter;
class BackgroundRun;

class frmAtualizaSistema final : public QDialog {
    Q_OBJECT
public:
    frmAtualizaSistema(SettingsStore& settings, ErrorReporter& reporter, QWidget* parent = nullptr);
    ~frmAtualizaSistema() override;

    bool UtilizaNerix = false;
    bool Sucesso = false;
    // "Atualização efetuada!" is shown; a run of many systems says it once at the end.
    bool TellSuccess = true;
    // The run was stopped by a cancel, replacing nothing.
    bool Cancelled() const { return cancelled_; }
    bool running() const { return running_; }

    // Stops the run at once, replacing nothing, and says so; while the key
    // table is being replaced, lets the run end by itself. False in that case.
    bool CancelRun(bool tell = true);

    void done(int result) override;
    void reject() override; // Esc: "Cancelar"

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void StartRun();
    // Shows the run's latest title, message and progress, if they changed.
    void ShowLatest();
    void RunFinished(bool sucesso, std::exception_ptr failure);
    void RunStuck();
    // Lets go of the run and closes the window.
    void EndRun();
    void showSuccess(const std::string& text);

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    QLabel* lbltTitulo = nullptr;
    QProgressBar* pbProgresso = nullptr;
    QLabel* lbMensagem = nullptr;
    QPushButton* cmdCancelar = nullptr;
    QTimer* repaint_ = nullptr;
    std::shared_ptr<BackgroundRun> run_;
    std::uint64_t shownUpdates_ = 0;
    bool bPrimeiraAtivacao = false;
    bool running_ = false;
    bool loaded_ = false;
    bool cancelled_ = false;
    bool cancelAsked_ = false; // during the replacement: the run ends by itself
};

} // namespace qdb
