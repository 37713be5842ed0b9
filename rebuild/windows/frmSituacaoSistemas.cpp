// "Situação dos sistemas...", a fixed-size child of the main window.
#include "rebuild/windows/frmSituacaoSistemas.h"

#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "rebuild/systems/AllSystems.h"
#include "rebuild/systems/SystemsCheck.h"
#include "rebuild/systems/SystemsStatus.h"
#include "rebuild/windows/frmAtualizaSistema.h"
#include "widgets/EnterPressesButton.h"
#include "widgets/FatalError.h"
#include "widgets/MdiChild.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PostToWindow.h"
#include "widgets/Twips.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeWidget>

#include <algorithm>

namespace qdb {

namespace {

// The controls are laid out within this area with a 120-twip margin: the list runs from 120 for
// 9360 and ends at 9480, and "Fechar" ends there too (8145 + 1335). The other buttons stand 120
// apart, so widening one means moving those after it.
constexpr int kClientWidth = 9600; // twips
constexpr int kClientHeight = 4200;
// Also a marker: StopCheck compares a cell's text with this to find the rows whose answer never
// came.
const QString kChecking = QStringLiteral("verificando…");

// "Atualizar todos" goes on past a failure, as rebuild --all does: its
// reasons go to the error log, and the summary says which systems failed.
class LoggingReporter final : public ErrorReporter {
public:
    void ReportError(const std::string& text) override { LogWithoutFailing(text); }
};

// The rectangle is in pixels, already converted from twips by the caller. The parent owns the
// button, so nothing here deletes it.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, QRect at) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at);
    // Inside the MDI area a focused auto-default button never hands the
    // default role back; Enter on a focused button is handled in keyPressEvent.
    button->setAutoDefault(false);
    return button;
}

// Without a tip of its own the cell shows its text again on hover, which keeps it readable when
// the column is too narrow for it.
void SetCell(QTreeWidgetItem* item, int column, const QString& text, const QString& tip = {}) {
    item->setText(column, text);
    item->setToolTip(column, tip.isEmpty() ? text : tip);
}

} // namespace

// Builds the widgets and leaves the list empty: the rows are filled in by Form_Load, once LoadInto
// has given the window its place in the MDI area.
frmSituacaoSistemas::frmSituacaoSistemas(SettingsStore& settings, ErrorReporter& reporter)
    : settings_(settings), reporter_(reporter), place_(settings, "SituacaoSistemas") {
    setObjectName("frmSituacaoSistemas");
    setWindowTitle(QStringLiteral("Situação dos sistemas"));
    QFont dialogFont = font();
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);

    lblSistemas = new QLabel(QStringLiteral("Si&stemas"), this);
    lblSistemas->setObjectName("lblSistemas");
    lblSistemas->setGeometry(TwipsRect(120, 120, 3000, 240));

    lvwSistemas = new QTreeWidget(this);
    lvwSistemas->setObjectName("lvwSistemas");
    lvwSistemas->setAccessibleName(QStringLiteral("Sistemas"));
    lvwSistemas->setGeometry(TwipsRect(120, 390, 9360, 2700));
    lvwSistemas->setHeaderLabels({QStringLiteral("Sistema"), QStringLiteral("Connect String"),
                                  QStringLiteral("Tabela de chaves"), QStringLiteral("Situação")});
    lvwSistemas->setRootIsDecorated(false);
    lvwSistemas->setUniformRowHeights(true);
    lvwSistemas->setAllColumnsShowFocus(true);
    lvwSistemas->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The three set widths take 6100 of the list's 9360 twips; the stretched last section gives
    // what is left to "Situação", whose texts vary the most.
    lvwSistemas->setColumnWidth(Sistema, TwipsToPixelsX(2100));
    lvwSistemas->setColumnWidth(ConnectString, TwipsToPixelsX(1400));
    lvwSistemas->setColumnWidth(TabelaDeChaves, TwipsToPixelsX(2600));
    lvwSistemas->header()->setStretchLastSection(true);
    lblSistemas->setBuddy(lvwSistemas);

    lblEstado = new QLabel(this);
    lblEstado->setObjectName("lblEstado");
    lblEstado->setTextFormat(Qt::PlainText);
    lblEstado->setGeometry(TwipsRect(120, 3180, 9360, 240));

    constexpr int top = 3600, height = 435;
    cmdVerificar = AddButton(this, "cmdVerificar", QStringLiteral("&Verificar"),
                             TwipsRect(120, top, 1335, height));
    cmdVerificar->setDefault(true);
    cmdCancelar = AddButton(this, "cmdCancelar", QStringLiteral("&Cancelar"),
                            TwipsRect(1575, top, 1335, height));
    cmdAtualizar = AddButton(this, "cmdAtualizar", QStringLiteral("&Atualizar"),
                             TwipsRect(3030, top, 1335, height));
    cmdAtualizarTodos = AddButton(this, "cmdAtualizarTodos", QStringLiteral("Atualizar &todos"),
                                  TwipsRect(4485, top, 1800, height));
    cmdFechar =
        AddButton(this, "cmdFechar", QStringLiteral("Fec&har"), TwipsRect(8145, top, 1335, height));

    setTabOrder(lvwSistemas, cmdVerificar);
    setTabOrder(cmdVerificar, cmdCancelar);
    setTabOrder(cmdCancelar, cmdAtualizar);
    setTabOrder(cmdAtualizar, cmdAtualizarTodos);
    setTabOrder(cmdAtualizarTodos, cmdFechar);

    // The handlers are public and throw freely; each connection guards its own, so an exception
    // does not escape into Qt's event loop.
    ConnectGuarded(cmdVerificar, &QPushButton::clicked, this,
                   &frmSituacaoSistemas::cmdVerificar_Click);
    ConnectGuarded(cmdCancelar, &QPushButton::clicked, this,
                   &frmSituacaoSistemas::cmdCancelar_Click);
    ConnectGuarded(cmdAtualizar, &QPushButton::clicked, this,
                   &frmSituacaoSistemas::cmdAtualizar_Click);
    ConnectGuarded(cmdAtualizarTodos, &QPushButton::clicked, this,
                   &frmSituacaoSistemas::cmdAtualizarTodos_Click);
    ConnectGuarded(cmdFechar, &QPushButton::clicked, this, &frmSituacaoSistemas::cmdFechar_Click);
    UpdateButtons();
}

frmSituacaoSistemas::~frmSituacaoSistemas() {
    if (check_)
        check_->Cancel(); // nothing more comes to a window that is gone
}

// subWindow_ has to be set before Form_Load, which moves the sub window to its stored place and
// measures its bounds.
QMdiSubWindow* frmSituacaoSistemas::LoadInto(QMdiArea* area) {
    subWindow_ = AddFixedChild(area, this, TwipsSize(kClientWidth, kClientHeight));
    Form_Load();
    return subWindow_;
}

void frmSituacaoSistemas::Shown(bool) { lvwSistemas->setFocus(); }

void frmSituacaoSistemas::Form_Load() {
    subWindow_->move(place_.load(subWindow_->size(), ChildBounds(subWindow_)));
    FillRows();
}

// Fills the list and its two parallel vectors together: row n of the list is systems_[n] and
// keyTables_[n]. The rest of the class passes bare row numbers around, so sorting the list or
// removing a single item would break that match.
void frmSituacaoSistemas::FillRows() {
    lvwSistemas->clear();
    systems_.clear();
    keyTables_.clear();
    std::vector<int> rows;
    for (const RegisteredSystem& system : RegisteredSystems(settings_)) {
        auto* item = new QTreeWidgetItem(lvwSistemas);
        SetCell(item, Sistema, QString::fromStdString(system.name));
        SetCell(item, ConnectString,
                system.connectString ? QStringLiteral("sim") : QStringLiteral("não"));
        SetCell(item, TabelaDeChaves, QString::fromStdString(system.keyTable));
        SetCell(item, Situacao, QString::fromUtf8(kNotCheckedYet));
        rows.push_back(static_cast<int>(systems_.size()));
        systems_.push_back(system.name);
        keyTables_.push_back(system.keyTable);
    }
    // The first row becomes current but not selected. Selecting it would make RowsToCheck return
    // that row alone, and "Verificar" would no longer start out covering the whole list.
    if (!rows.empty())
        lvwSistemas->setCurrentItem(lvwSistemas->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    // The key tables' rows are counted at once; what they hold is a check's to say.
    StartCheck(rows, false);
}

std::vector<int> frmSituacaoSistemas::SelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < lvwSistemas->topLevelItemCount(); ++row)
        if (lvwSistemas->topLevelItem(row)->isSelected())
            rows.push_back(row);
    return rows;
}

std::vector<int> frmSituacaoSistemas::RowsToCheck() const {
    std::vector<int> rows = SelectedRows();
    if (rows.empty())
        for (int row = 0; row < lvwSistemas->topLevelItemCount(); ++row)
            rows.push_back(row);
    return rows;
}

int frmSituacaoSistemas::RowOf(const std::string& system) const {
    const auto found = std::find(systems_.begin(), systems_.end(), system);
    return found == systems_.end() ? -1 : static_cast<int>(found - systems_.begin());
}

// Replaces whatever check is running. With no rows the old check is still stopped and no new one
// starts. An outcome comes back with its position in the list passed here, not its row: for rows
// {1, 3}, outcome 1 belongs to checkRows_[1], which is row 3.
void frmSituacaoSistemas::StartCheck(const std::vector<int>& rows, bool compare) {
    // Must come before situationBefore_ is filled: it puts back the cells still reading
    // "verificando…", which would otherwise be saved as the text to return to. It also cancels the
    // old check before checkRows_, which its outcomes index, is overwritten.
    StopCheck();
    if (rows.empty())
        return;
    SystemsCheck::Params params;
    params.settingsFile = settings_.file();
    params.keyDatabaseDir = KeyDatabaseDir;
    params.compare = compare;
    checkRows_ = rows;
    situationBefore_.clear();
    for (int row : rows) {
        params.systems.push_back(systems_[row]);
        QTreeWidgetItem* item = lvwSistemas->topLevelItem(row);
        situationBefore_.push_back(item->text(Situacao));
        if (compare)
            SetCell(item, Situacao, kChecking);
    }
    SystemsCheck::Window window;
    window.post = PostToWindow(this);
    window.checked = [this](const SystemsCheck::Outcome& outcome) {
        const int row = checkRows_[outcome.index];
        QTreeWidgetItem* item = lvwSistemas->topLevelItem(row);
        // The key table's name is taken from keyTables_, not from the cell, which already holds
        // the name together with an earlier count. The reason, when there is one, becomes the tip.
        SetCell(item, TabelaDeChaves,
                QString::fromStdString(KeyTableText(keyTables_[row], outcome.size)),
                QString::fromStdString(outcome.size.reason));
        // An empty situation leaves the cell as it was, so a count does not wipe out the result of
        // an earlier check.
        if (!outcome.situation.empty()) {
            SetCell(item, Situacao, QString::fromStdString(outcome.situation));
            situationBefore_[outcome.index] = item->text(Situacao);
        }
    };
    window.finished = [this] { CheckEnded(); };
    comparing_ = compare;
    // A plain count says nothing here, and the line keeps its last text.
    if (compare)
        lblEstado->setText(QStringLiteral("Verificando…"));
    check_ = SystemsCheck::Start(std::move(params), std::move(window));
    UpdateButtons();
}

// Does nothing when no check is running, so callers need not ask first. Rows already answered keep
// their new text; after a plain count no cell holds the marker and the loop changes nothing.
void frmSituacaoSistemas::StopCheck() {
    if (!check_)
        return;
    check_->Cancel();
    check_.reset();
    // The rows not yet checked say again what they said before.
    for (std::size_t i = 0; i < checkRows_.size(); ++i)
        if (QTreeWidgetItem* item = lvwSistemas->topLevelItem(checkRows_[i]);
            item->text(Situacao) == kChecking)
            SetCell(item, Situacao, situationBefore_[i]);
    if (comparing_)
        lblEstado->setText(QStringLiteral("Verificação cancelada."));
    comparing_ = false;
    UpdateButtons();
}

// Reached when a check ends by itself; a cancelled one goes through StopCheck instead. No cell is
// restored here.
void frmSituacaoSistemas::CheckEnded() {
    check_.reset();
    if (comparing_)
        lblEstado->setText(QStringLiteral("Verificação concluída."));
    comparing_ = false;
    UpdateButtons();
}

// Follows comparing_, not checking(): while rows are merely being counted "Verificar" stays
// enabled, and pressing it drops the count for a full check.
void frmSituacaoSistemas::UpdateButtons() {
    cmdVerificar->setEnabled(!comparing_);
    cmdCancelar->setEnabled(comparing_);
    // A disabled button that had the keyboard would leave it with no one.
    if (!focusWidget() || !focusWidget()->isEnabled())
        lvwSistemas->setFocus();
}

void frmSituacaoSistemas::cmdVerificar_Click() { StartCheck(RowsToCheck(), true); }

void frmSituacaoSistemas::cmdCancelar_Click() {
    StopCheck();
    lvwSistemas->setFocus();
}

// Rebuilds one system and returns when its progress window has closed. The nested event loop keeps
// the interface alive meanwhile, so other handlers of this window, CancelRebuild among them, can
// run before this returns.
frmSituacaoSistemas::Rebuild frmSituacaoSistemas::RebuildSystem(const std::string& system,
                                                                ErrorReporter& reporter,
                                                                bool tellSuccess) {
    // Set before the progress window is built: its constructor puts this name in the accessible
    // name, and its run reads it again at activation.
    CurrentSystem = system;
    // Over the main window, as the rebuild dialog's: the workspace is disabled meanwhile.
    frmAtualizaSistema progress(settings_, reporter, window());
    progress.TellSuccess = tellSuccess;
    // Declared after the window it points to, so it is undone first and progress_ never points to
    // a destroyed window.
    QScopedValueRollback shown(progress_, &progress);
    QEventLoop untilClosed;
    connect(&progress, &QDialog::finished, &untilClosed, &QEventLoop::quit);
    progress.show();
    untilClosed.exec();
    const Rebuild rebuilt{progress.Sucesso, progress.Cancelled()};
    // A failed or cancelled rebuild leaves the row's earlier situation standing.
    if (const int row = RowOf(system); row >= 0 && rebuilt.sucesso)
        SetCell(lvwSistemas->topLevelItem(row), Situacao, QStringLiteral("atualizada"));
    return rebuilt;
}

// Both rebuild buttons go through here. The rows are read after the rebuilds have run, so a caller
// may fill them in from inside its function.
void frmSituacaoSistemas::RunRebuilds(const std::function<void()>& rebuilds,
                                      const std::vector<int>& rows) {
    StopCheck(); // its source and key table are the rebuild's now
    // After StopCheck, which may just have written "Verificação cancelada." here.
    lblEstado->clear();
    stopRebuilds_ = false;
    {
        // The inner block ends before the second signal, so a slot that asks rebuildRunning() gets
        // the same answer as the signal's argument both times.
        QScopedValueRollback running(rebuildRunning_, true);
        emit rebuildRunningChanged(true);
        rebuilds();
    }
    emit rebuildRunningChanged(false);
    // After CancelRebuild or an unload no focus is moved and no new check is started.
    if (unloaded_ || stopRebuilds_)
        return;
    // The disabled workspace gave the keyboard to no one: the list gets it back.
    if (QMdiArea* area = subWindow_ ? subWindow_->mdiArea() : nullptr)
        area->setActiveSubWindow(subWindow_);
    lvwSistemas->setFocus();
    StartCheck(rows, false); // the rebuilt key tables counted again
}

void frmSituacaoSistemas::cmdAtualizar_Click() {
    const std::vector<int> rows = SelectedRows();
    // Unlike "Verificar", no selection does not mean every row here: a rebuild has to be asked for
    // by name.
    if (rows.empty()) {
        Tell(this, QStringLiteral("Escolha um sistema!"), MsgIcon::Critical);
        lvwSistemas->setFocus();
        return;
    }
    RunRebuilds(
        [&] {
            for (int row : rows) {
                // The flag is tested before each rebuild and stops those still to come. A cancel
                // in the progress window ends the loop as well, but leaves the flag unset, so the
                // rows are counted again afterwards.
                if (stopRebuilds_ || RebuildSystem(systems_[row], reporter_, true).cancelled)
                    break;
            }
        },
        rows);
}

void frmSituacaoSistemas::cmdAtualizarTodos_Click() {
    const SystemsInAll all = SystemsForAll(settings_);
    if (all.systems.empty()) {
        Tell(this,
             QString::fromStdString(std::string("Não há o que atualizar: ") + kNoSystemForAll),
             MsgIcon::Exclamation);
        return;
    }
    std::vector<SystemSummary> summary;
    // Empty when handed to RunRebuilds, and filled while the rebuilds run. It is passed by
    // reference for that reason; a copy would leave nothing to count.
    std::vector<int> rows;
    bool failed = false;
    RunRebuilds(
        [&] {
            LoggingReporter logged;
            for (const SystemInAll& system : all.systems) {
                if (const int row = RowOf(system.name); row >= 0)
                    rows.push_back(row);
                // A refused system is listed and counts as a failure, and the loop moves on
                // without opening a progress window for it.
                if (system.refused) {
                    summary.push_back({system.name, RefusedInAll(system.name)});
                    failed = true;
                    continue;
                }
                const Rebuild rebuilt = RebuildSystem(system.name, logged, false);
                // Tested before the cancel: a stop through CancelRebuild also reports the run as
                // cancelled, but its summary is not shown.
                if (stopRebuilds_)
                    return;
                // The summary ends at the cancelled system. With A done and B cancelled it has two
                // lines, and C, never started, is not in it.
                if (rebuilt.cancelled) {
                    summary.push_back({system.name, "cancelada"});
                    return;
                }
                summary.push_back(
                    {system.name, RebuiltInAll(rebuilt.sucesso ? Rebuilt::Done : Rebuilt::Failed)});
                failed = failed || !rebuilt.sucesso;
            }
        },
        rows);
    if (unloaded_ || stopRebuilds_)
        return;
    std::string text = SummaryText(summary);
    for (const std::string& refusal : all.refusals)
        text += "\n" + refusal;
    // A cancel alone does not set failed, so it adds no pointer to the log and keeps the
    // information icon.
    if (failed)
        text += "\nOs motivos estão em Ajuda › Registro de erros.";
    Tell(this, QString::fromStdString(TidyReportText(text)),
         failed ? MsgIcon::Exclamation : MsgIcon::Information);
    lvwSistemas->setFocus();
}

// True when the current run was stopped at once. False when no rebuild is open or the key table is
// already being replaced; in that case the run finishes, and the flag keeps the next one from
// starting.
bool frmSituacaoSistemas::CancelRebuild() {
    stopRebuilds_ = true;
    return progress_ && progress_->CancelRun(false);
}

void frmSituacaoSistemas::cmdFechar_Click() {
    // Closing the sub window makes Qt close this widget too, so closeEvent still decides and
    // Form_Unload runs.
    if (subWindow_)
        subWindow_->close();
}

// Does not reach QDialog::reject, so Esc takes the same path as the buttons. A plain count does
// not hold it up: Esc then closes the window.
void frmSituacaoSistemas::reject() {
    RunGuarded(this, [this] {
        if (comparing_)
            cmdCancelar_Click();
        else
            cmdFechar_Click();
    });
}

void frmSituacaoSistemas::closeEvent(QCloseEvent* event) {
    if (rebuildRunning_) { // the run goes on to its end, in its own window
        event->ignore();
        return;
    }
    RunGuarded(this, [this] { Form_Unload(); });
    // Never refused (see frmAtualizaMDB::closeEvent).
    event->accept();
}

// What is not Enter on a focused button goes to QDialog, where Enter presses the default
// "Verificar" and Esc leads to reject.
void frmSituacaoSistemas::keyPressEvent(QKeyEvent* event) {
    if (PressFocusedButtonOnEnter(event))
        return;
    QDialog::keyPressEvent(event);
}

// Safe to repeat: the first call does the work and later ones return at once. The position is
// saved while the sub window still exists; the QPointer reads null once it is gone.
void frmSituacaoSistemas::Form_Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    StopCheck(); // a check in progress is let go: its thread ends by itself
    if (subWindow_)
        place_.save(subWindow_->pos());
}

} // namespace qdb
