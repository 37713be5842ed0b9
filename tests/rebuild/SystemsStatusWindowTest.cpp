// "Situação dos sistemas..." on Qt's offscreen platform: one row per
// registered system, checked in the background as quibel-keydb check checks,
// cancelled mid-way at a named step, and rebuilt one or all at a time.
#include "app/frmMain.h"
#include "core/Geral.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/windows/frmSituacaoSistemas.h"
#include "tests/rebuild/RebuildWindowFixture.h"
#include "tests/support/Seams.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// The letter after a caption's "&", upper case; a null character when none.
QChar AccessKey(const QString& caption) {
    const qsizetype at = caption.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < caption.size() ? caption.at(at + 1).toUpper() : QChar();
}

class SystemsStatusWindow : public RebuildWindowTest {
protected:
    // Registered in this order: Fora's source cannot be reached (its key table
    // is there, so the check gets as far as the source), Atual's key table is
    // current, Difere's lacks a table, Falta has none, SemConexao has no
    // Connect String.
    void SetUp() override {
        RebuildWindowTest::SetUp();
        fx.registerSystem("Fora", "DSN=NaoExiste");
        fx.seedKeyTable("FORAPK");
        for (const char* name : {"Atual", "Difere", "Falta"})
            fx.registerSystem(name,
                              sandboxSqliteSource(
                                  name, {"CREATE TABLE clientes (id INTEGER PRIMARY KEY)",
                                         "CREATE TABLE itens (a INT, b INT, PRIMARY KEY (a, b))"}));
        fx.settings.AddSystem("SemConexao");
        for (const char* name : {"Atual", "Difere"}) {
            RecordingProgress progress;
            RecordingReporter reporter;
            RebuildRun run(fx.settings, reporter, progress, name, fx.keyDir, false);
            run.ExecutaAtualizacao();
            ASSERT_TRUE(run.Sucesso()) << name;
        }
        fx.keyExec("DELETE FROM DIFEREPK WHERE TABELA = 'itens'");
    }

    frmSituacaoSistemas* openStatus() {
        showMain();
        main->SetKeyDatabaseMenus(true);
        main->findChild<QAction*>("mnuSituacaoSistemas")->trigger();
        QApplication::processEvents();
        frmSituacaoSistemas* window = main->OpenChild<frmSituacaoSistemas>();
        if (window)
            idle(window); // the key tables counted
        return window;
    }
    // Until the background work has handed in its last row (a bound, not a timing).
    static void idle(frmSituacaoSistemas* window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->checking(); }, 60000));
    }
    static QTreeWidget* list(frmSituacaoSistemas* window) {
        return window->findChild<QTreeWidget*>("lvwSistemas");
    }
    static std::vector<std::string> column(frmSituacaoSistemas* window, int column) {
        std::vector<std::string> texts;
        QTreeWidget* rows = list(window);
        for (int row = 0; row < rows->topLevelItemCount(); ++row)
            texts.push_back(rows->topLevelItem(row)->text(column).toStdString());
        return texts;
    }
    static void click(frmSituacaoSistemas* window, const char* button) {
        window->findChild<QPushButton*>(button)->click();
    }
    static void select(frmSituacaoSistemas* window, std::initializer_list<int> rows) {
        list(window)->clearSelection();
        for (int row : rows)
            list(window)->topLevelItem(row)->setSelected(true);
    }
};

TEST_F(SystemsStatusWindow, OneRowPerSystemAndEachChecked) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    EXPECT_THAT(column(window, frmSituacaoSistemas::Sistema),
                ElementsAre("Fora", "Atual", "Difere", "Falta", "SemConexao"));
    EXPECT_THAT(column(window, frmSituacaoSistemas::ConnectString),
                ElementsAre("sim", "sim", "sim", "sim", "não"));
    EXPECT_THAT(column(window, frmSituacaoSistemas::TabelaDeChaves),
                ElementsAre("FORAPK (2 linhas)", "ATUALPK (3 linhas)", "DIFEREPK (1 linha)",
                            "não existe", "não existe"));
    EXPECT_THAT(column(window, frmSituacaoSistemas::Situacao),
                ElementsAre("—", "—", "—", "—", "—"));

    // None chosen: every system.
    click(window, "cmdVerificar");
    idle(window);
    const auto situation = column(window, frmSituacaoSistemas::Situacao);
    ASSERT_EQ(situation.size(), 5u);
    EXPECT_THAT(situation[0], StartsWith("não foi possível verificar: "));
    EXPECT_NE(situation[0].find("Data source name not found"), std::string::npos) << situation[0];
    EXPECT_EQ(situation[1], "atualizada");
    EXPECT_EQ(situation[2], "difere: 1 tabela");
    EXPECT_EQ(situation[3], "sem tabela");
    EXPECT_EQ(situation[4], "sem tabela"); // never rebuilt: it has no Connect String
    EXPECT_TRUE(boxes.shown.empty());      // the rows say it, no box
    EXPECT_EQ(window->findChild<QLabel*>("lblEstado")->text(), "Verificação concluída.");

    // The chosen ones only; the others keep what they said.
    fx.keyExec("DELETE FROM ATUALPK WHERE TABELA = 'clientes'");
    select(window, {1});
    click(window, "cmdVerificar");
    idle(window);
    EXPECT_THAT(column(window, frmSituacaoSistemas::Situacao)[1], "difere: 1 tabela");
    EXPECT_THAT(column(window, frmSituacaoSistemas::TabelaDeChaves)[1], "ATUALPK (2 linhas)");
    EXPECT_EQ(column(window, frmSituacaoSistemas::Situacao)[2], "difere: 1 tabela");
}

TEST_F(SystemsStatusWindow, ACheckHeldMidWayLeavesTheWindowFreeAndIsCancelled) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    HeldSeam held("pass.listed"); // Atual's source listed: Fora's check has ended
    click(window, "cmdVerificar");
    ASSERT_TRUE(held.awaitReached());
    // Fora's row is filled as its check ends, while Atual's still runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return column(window, frmSituacaoSistemas::Situacao)[0].starts_with(
                "não foi possível verificar");
        },
        60000));
    EXPECT_THAT(
        column(window, frmSituacaoSistemas::Situacao),
        ElementsAre(testing::_, "verificando…", "verificando…", "verificando…", "verificando…"));
    EXPECT_TRUE(window->checking());
    EXPECT_FALSE(window->findChild<QPushButton*>("cmdVerificar")->isEnabled());
    // Esc is the check's Cancelar; the window does not wait for the held source.
    QTest::keyClick(list(window), Qt::Key_Escape);
    EXPECT_FALSE(window->checking());
    EXPECT_THAT(column(window, frmSituacaoSistemas::Situacao),
                ElementsAre(testing::StartsWith("não foi possível"), "—", "—", "—", "—"));
    EXPECT_EQ(window->findChild<QLabel*>("lblEstado")->text(), "Verificação cancelada.");
    EXPECT_TRUE(window->findChild<QPushButton*>("cmdVerificar")->isEnabled());
    EXPECT_EQ(main->OpenChild<frmSituacaoSistemas>(), window); // Esc stopped, did not close
    held.release();
    // Nothing of the cancelled check comes later.
    QTest::qWait(0);
    EXPECT_EQ(column(window, frmSituacaoSistemas::Situacao)[1], "—");
}

TEST_F(SystemsStatusWindow, UpdateAllGoesPastAFailureAndSaysEachSystemInOneBox) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    // As a window manager does, the main window is active again once the
    // progress window has gone, by the time the box is up.
    boxes.whileShown = [&] {
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    };
    click(window, "cmdAtualizarTodos");
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.texts().front();
    EXPECT_EQ(boxes.shown[0].text.toStdString(),
              "Fora: falhou\nAtual: atualizada\nDifere: atualizada\nFalta: atualizada\n\n"
              "Os motivos estão em Ajuda › Registro de erros.");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_THAT(
        fx.keyRows("DIFEREPK"),
        ElementsAre(KeyRow{"clientes", "id", 1}, KeyRow{"itens", "a", 1}, KeyRow{"itens", "b", 2}));
    EXPECT_TRUE(fx.keyTableExists("FALTAPK"));
    idle(window); // counted again
    EXPECT_THAT(column(window, frmSituacaoSistemas::Situacao),
                ElementsAre("—", "atualizada", "atualizada", "atualizada", "—"));
    EXPECT_THAT(column(window, frmSituacaoSistemas::TabelaDeChaves),
                ElementsAre("FORAPK (2 linhas)", "ATUALPK (3 linhas)", "DIFEREPK (3 linhas)",
                            "FALTAPK (3 linhas)", "não existe"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list(window); }));
}

TEST_F(SystemsStatusWindow, UpdateTakesTheChosenSystemsThroughTheProgressWindow) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    click(window, "cmdAtualizar");
    EXPECT_THAT(boxes.texts(), ElementsAre("Escolha um sistema!"));
    boxes.shown.clear();
    select(window, {2, 3});
    click(window, "cmdAtualizar");
    // Each its own run, with its own "Atualização efetuada!".
    EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!", "Atualização efetuada!"));
    EXPECT_EQ(fx.keyRows("DIFEREPK").size(), 3u);
    EXPECT_EQ(fx.keyRows("FALTAPK").size(), 3u);
    EXPECT_FALSE(fx.keyTableExists("SEMCONEXAOPK"));
    idle(window);
    EXPECT_THAT(column(window, frmSituacaoSistemas::Situacao),
                ElementsAre("—", "—", "atualizada", "atualizada", "—"));
}

// The main window's menu bar takes its mnemonics first (Alt+F is
// "&Ferramentas"): a button with one of them could never be reached by keys.
TEST_F(SystemsStatusWindow, EveryButtonsAccessKeyIsItsOwnAndFecharClosesByKeys) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    QSet<QChar> menuKeys;
    for (QAction* menu : main->menuBar()->actions())
        menuKeys.insert(AccessKey(menu->text()));
    ASSERT_TRUE(menuKeys.contains(QLatin1Char('F')));
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_FALSE(menuKeys.contains(AccessKey(button->text())));
    }

    QApplication::setActiveWindow(main.get());
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_H, Qt::AltModifier}, std::pair{Qt::Key_Escape, Qt::NoModifier}}) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        window = main->OpenChild<frmSituacaoSistemas>();
        if (!window) {
            main->mnuSituacaoSistemas_Click();
            QApplication::processEvents();
            window = main->OpenChild<frmSituacaoSistemas>();
        }
        ASSERT_NE(window, nullptr);
        idle(window);
        QTest::keyClick(list(window), key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main->OpenChild<frmSituacaoSistemas>(); }));
    }
}

TEST_F(SystemsStatusWindow, PositionIsSavedOnCloseAndRestoredOnOpen) {
    frmSituacaoSistemas* window = openStatus();
    ASSERT_NE(window, nullptr);
    window->subWindow()->move(30, 45);
    click(window, "cmdFechar");
    QApplication::processEvents();
    EXPECT_EQ(main->OpenChild<frmSituacaoSistemas>(), nullptr);
    EXPECT_EQ(fx.settings.GetSetting("Sorvane", "Settings", "SituacaoSistemasLeft", ""), "450");
    EXPECT_EQ(fx.settings.GetSetting("Sorvane", "Settings", "SituacaoSistemasTop", ""), "675");
    main->mnuSituacaoSistemas_Click();
    QApplication::processEvents();
    window = main->OpenChild<frmSituacaoSistemas>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->subWindow()->pos(), QPoint(30, 45));
    idle(window);
}

} // namespace
