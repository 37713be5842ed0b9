// The modal rebuild progress window: runs the rebuild at its first activation
// and unloads itself when the run ends.
#pragma once

#include "rebuild/RebuildProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qdb {

class SettingsStore;
class ErrorReporter;

class frmAtualizaSistema final : public QDialog, public RebuildProgress {
    Q_OBJECT
public:
    // Both references are kept and used by the run, so settings and reporter must outlive the
    // window.
    frmAtualizaSistema(SettingsStore& settings, ErrorReporter& reporter, QWidget* parent = nullptr);
    ~frmAtualizaSistema() override;

    // Set it before showing the window: the run takes its value when it starts.
    bool UtilizaNerix = false;
    // Read it once the window has closed, as the dialog result does not tell success from failure.
    bool Sucesso = false;
    bool running() const { return running_; }

    void setTitle(const std::string& text) override;
    void setMessage(const std::string& text) override;
    void setProgress(int value) override;
    void processEvents() override;
    void showSuccess(const std::string& text) override;

    void done(int result) override;
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void ExecutaAtualizacao();

    SettingsStore& settings_;
    ErrorReporter& reporter_;
    QLabel* lbltTitulo = nullptr;
    QProgressBar* pbProgresso = nullptr;
    QLabel* lbMensagem = nullptr;
    // True from loading to the first activation, so that the run starts once.
    bool bPrimeiraAtivacao = false;
    // While true, done(), reject() and closeEvent() refuse to close.
    bool running_ = false;
    // True while the hourglass pushed in Form_Load is still to be popped.
    bool loaded_ = false;
};

} // namespace qdb
