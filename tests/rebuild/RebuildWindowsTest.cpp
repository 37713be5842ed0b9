// The rebuild dialog and the progress window on Qt's offscreen platform, with
// scripted message boxes (the error reporter shows through them too).
#include "app/frmMain.h"
#include "core/Geral.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/windows/frmAtualizaSistema.h"
#include "tests/rebuild/RebuildWindowFixture.h"
#include "tests/support/TestSandbox.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Mouse.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gmock/gmock.h>

#include <functional>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

class RebuildWindows : public RebuildWindowTest {
protected:
    RebuildWindows() : RebuildWindowTest(false) {} // the runs create their key database

    static QStringList items(frmAtualizaMDB* dialog) {
        QStringList list;
        auto* combo = dialog->findChild<QComboBox*>("cboSistema");
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    }
    std::string sqliteSystem(const std::string& name) {
        const std::string cs =
            sandboxSqliteSource(name, {"CREATE TABLE clientes (id INTEGER PRIMARY KEY)",
                                       "CREATE TABLE itens (a INT, b INT, PRIMARY KEY (a, b))"});
        fx.registerSystem(name, cs);
        return cs;
    }
};

TEST_F(RebuildWindows, DialogListsSystemsWithAConnectStringOnce) {
    fx.settings.AddSystem("  Vendas  ");
    fx.settings.SaveSetting("Vendas", "Connect", "Connect String", "DSN=x");
    fx.settings.AddSystem("SemConexao");
    fx.settings.AddSystem("Brancos");
    fx.settings.SaveSetting("Brancos", "Connect", "Connect String", "   ");
    fx.settings.AddSystem("Compras");
    fx.settings.SaveSetting("Compras", "Connect", "Connect String", "DSN=y");
    showMain();
    frmAtualizaMDB* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(items(dialog), (QStringList{"Vendas", "Brancos", "Compras"}));
    // Nothing chosen: Enter asks for a system instead of rebuilding the first.
    EXPECT_EQ(dialog->findChild<QComboBox*>("cboSistema")->currentIndex(), -1);
    QTest::keyClick(dialog->findChild<QComboBox*>("cboSistema"), Qt::Key_Return);
    EXPECT_THAT(boxes.texts(), ElementsAre("Escolha um sistema!"));
    EXPECT_EQ(dialog->subWindow()->windowTitle(), "Refazer Banco de Primary Keys - Sorvil.mdb");
    EXPECT_EQ(dialog->size(), QSize(337, 177));
    EXPECT_EQ(MousePointer(), kDefaultPointer);

    // Another child comes to the front and goes again: no second filling.
    auto* other = main->workspace()->addSubWindow(new QWidget);
    other->show();
    main->workspace()->setActiveSubWindow(other);
    main->workspace()->setActiveSubWindow(dialog->subWindow());
    auto* combo = dialog->findChild<QComboBox*>("cboSistema");
    combo->setCurrentIndex(2);
    EXPECT_EQ(open(), dialog); // "&Atualizar..." again: the same dialog, unchanged
    EXPECT_EQ(items(dialog), (QStringList{"Vendas", "Brancos", "Compras"}));
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(main->workspace()->activeSubWindow(), dialog->subWindow());
}

TEST_F(RebuildWindows, NoSystemChosenAsksForOne) {
    fx.settings.AddSystem("SemConexao");
    showMain();
    frmAtualizaMDB* dialog = open();
    EXPECT_TRUE(items(dialog).isEmpty());
    dialog->findChild<QPushButton*>("cmdAtualizar")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Escolha um sistema!");
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(progressWindow(), nullptr);

    // Enter presses the default button; on a focused button, that button.
    QTest::keyClick(dialog->findChild<QComboBox*>("cboSistema"), Qt::Key_Return);
    EXPECT_EQ(boxes.shown.size(), 2u);
    dialog->findChild<QPushButton*>("cmdCancelar")->setFocus();
    QTest::keyClick(dialog->findChild<QPushButton*>("cmdCancelar"), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(main->OpenChild<frmAtualizaMDB>(), nullptr);
}

TEST_F(RebuildWindows, PositionIsSavedOnCloseAndRestoredOnOpen) {
    sqliteSystem("Vendas");
    showMain();
    frmAtualizaMDB* dialog = open();
    EXPECT_EQ(dialog->subWindow()->pos(), QPoint(0, 0)); // nothing stored yet
    dialog->findChild<QCheckBox*>("chkUtilizaNerix")->setChecked(true);
    dialog->subWindow()->move(30, 45);
    QPointer<QMdiSubWindow> child = dialog->subWindow();
    dialog->findChild<QPushButton*>("cmdCancelar")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child; })); // gone, not only marked unloaded
    EXPECT_EQ(main->OpenChild<frmAtualizaMDB>(), nullptr);
    EXPECT_EQ(fx.settings.GetSetting("Sorvane", "Settings", "AtualizaMDBLeft", ""), "450");
    EXPECT_EQ(fx.settings.GetSetting("Sorvane", "Settings", "AtualizaMDBTop", ""), "675");

    dialog = open();
    EXPECT_EQ(dialog->subWindow()->pos(), QPoint(30, 45));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("chkUtilizaNerix")->isChecked());
    EXPECT_EQ(items(dialog), QStringList{"Vendas"});

    // Esc and the close box close it too.
    const std::vector<std::pair<const char*, std::function<void(frmAtualizaMDB*)>>> others = {
        {"Esc", [](frmAtualizaMDB* open) { QTest::keyClick(open, Qt::Key_Escape); }},
        {"close box", [](frmAtualizaMDB* open) { open->subWindow()->close(); }},
    };
    for (const auto& [how, close] : others) {
        SCOPED_TRACE(how);
        if (!dialog)
            dialog = open();
        ASSERT_NE(dialog, nullptr);
        child = dialog->subWindow();
        child->move(60, 15);
        close(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !child; }));
        EXPECT_EQ(main->OpenChild<frmAtualizaMDB>(), nullptr);
        EXPECT_TRUE(main->workspace()->subWindowList().isEmpty());
        EXPECT_EQ(fx.settings.GetSetting("Sorvane", "Settings", "AtualizaMDBLeft", ""), "900");
        fx.settings.SaveSetting("Sorvane", "Settings", "AtualizaMDBLeft", "0");
        dialog = nullptr;
    }
}

TEST_F(RebuildWindows, WholeRunFromTheDialog) {
    sqliteSystem("Vendas");
    fx.createKeyDatabase();
    showMain();
    // Through the menu command, as a user opens it (start-up enables it).
    main->SetKeyDatabaseMenus(true);
    main->findChild<QAction*>("mnuAtualizarMDB")->trigger();
    QApplication::processEvents();
    frmAtualizaMDB* dialog = main->OpenChild<frmAtualizaMDB>();
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>("cboSistema");
    combo->setCurrentIndex(0);

    // While "Atualização efetuada!" is shown the run is still going: the window
    // refuses to close, shows the hourglass, and a new activation starts nothing.
    bool checked = false;
    boxes.whileShown = [&] {
        frmAtualizaSistema* form = progressWindow();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->running());
        EXPECT_EQ(form->findChild<QLabel*>("lbltTitulo")->text(),
                  "Processando Primary Keys do sistema Vendas");
        EXPECT_EQ(form->findChild<QProgressBar*>("pbProgresso")->value(), 100);
        EXPECT_EQ(MousePointer(), kHourglass);
        // 8145 x 2160 twips (the layout's 1560 and a row for "Cancelar") at 15 twips a pixel.
        EXPECT_EQ(form->size(), QSize(543, 144));
        // Centred in twips: (screen - window) / 2, whole twips, then pixels.
        const QSize screen = form->screen()->geometry().size();
        EXPECT_EQ(form->pos(), QPoint(std::lround((screen.width() * 15 - 8145) / 2 / 15.0),
                                      std::lround((screen.height() * 15 - 2160) / 2 / 15.0)));
        form->close();
        form->reject();
        main->close(); // asked, answered Não: the main window stays, and so does the dialog
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(main->OpenChild<frmAtualizaMDB>(), dialog);
        QTest::keyClick(form, Qt::Key_Escape);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(form, &activate);
        EXPECT_TRUE(form->isVisible());
        checked = true;
    };
    dialog->findChild<QPushButton*>("cmdAtualizar")->click();

    EXPECT_TRUE(checked);
    EXPECT_THAT(boxes.texts(),
                ElementsAre("Atualização efetuada!",
                            "Uma atualização está em andamento. Deseja cancelá-la e sair?"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
    EXPECT_EQ(CurrentSystem, "Vendas");
    EXPECT_EQ(fx.pkConnectString("Vendas"),
              "DSN=VADIDIZU;DEFAULTDIR=" + fx.keyDir + ";DBQ=" + fx.keyDir + "VADIDIZU.MDB");
    EXPECT_THAT(
        fx.keyRows("VENDASPK"),
        ElementsAre(KeyRow{"clientes", "id", 1}, KeyRow{"itens", "a", 1}, KeyRow{"itens", "b", 2}));
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(MousePointer(), kDefaultPointer);
    // The dialog stays, with its choice, ready for another run.
    EXPECT_EQ(main->OpenChild<frmAtualizaMDB>(), dialog);
    EXPECT_EQ(combo->currentText(), "Vendas");
    boxes.whileShown = nullptr;
    dialog->findChild<QPushButton*>("cmdAtualizar")->click();
    EXPECT_EQ(boxes.shown.size(), 3u);
}

// "Catalog Connections" as the window reads it: a good count rebuilds over
// that many connections, a bad one is taken as 1 and logged, never in a box.
TEST_F(RebuildWindows, StoredCatalogConnectionsAndABadOneTakenAsOne) {
    sqliteSystem("Vendas");
    fx.createKeyDatabase();
    showMain();
    const std::string logged = "o número de conexões do catálogo deve ser um inteiro de 1 a 64 "
                               "(\"Catalog Connections\" de Vendas: \"";
    const std::pair<const char*, bool> cases[] = {
        {"4", false}, {"", false}, {"0", true}, {"abc", true}, {"65", true}};
    for (const auto& [stored, bad] : cases) {
        fx.settings.SaveSetting("Vendas", "Connect", "Catalog Connections", stored);
        fx.settings.DeleteSetting("Vendas", "Connect", "PK Connect String");
        boxes.shown.clear();
        rebuildFirstSystem();
        EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!")) << stored;
        EXPECT_THAT(fx.keyRows("VENDASPK"),
                    ElementsAre(KeyRow{"clientes", "id", 1}, KeyRow{"itens", "a", 1},
                                KeyRow{"itens", "b", 2}))
            << stored;
        const std::string log = readFile(TestSandbox::instance().errorLog());
        EXPECT_EQ(log.find(logged + stored + "\"); a leitura usa 1 conexão") != std::string::npos,
                  bad)
            << stored << "\n"
            << log;
    }
}

// The progress label shows a table's name as the source gave it, its control
// characters written out and its markup as text.
TEST_F(RebuildWindows, TheProgressLabelShowsANameAsPlainText) {
    const std::string name = "t\x1b[2J<b>x</b>";
    // A key column the key table refuses (over 50 characters): the run stops
    // at this table, with its name on the label while the failure is shown.
    fx.registerSystem(
        "Vendas", sandboxSqliteSource("marcas", {"CREATE TABLE \"" + name + "\" (" +
                                                 std::string(51, 'c') + " INTEGER PRIMARY KEY)"}));
    fx.createKeyDatabase();
    showMain();
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    boxes.whileShown = [&] {
        frmAtualizaSistema* form = progressWindow();
        ASSERT_NE(form, nullptr);
        auto* label = form->findChild<QLabel*>("lbMensagem");
        shown = label->text();
        format = label->textFormat();
    };
    rebuildFirstSystem();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(shown.toStdString(), "Obtendo Primary Keys da Tabela t\\x1B[2J<b>x</b>");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(RebuildWindows, ASystemSharingItsKeyTableIsRefusedInABox) {
    const std::string source = sqliteSystem("Contas Pagar");
    fx.registerSystem("ContasPagar", source);
    fx.createKeyDatabase();
    showMain();
    rebuildFirstSystem();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_THAT(boxes.shown[0].text.toStdString(),
                StartsWith("os sistemas Contas Pagar e ContasPagar gravariam a mesma tabela "
                           "CONTASPAGARPK"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(fx.keyTableExists("CONTASPAGARPK"));
    EXPECT_EQ(fx.pkConnectString("Contas Pagar"), "(none)");
}

TEST_F(RebuildWindows, FailedRunIsReportedAndTheWindowClosesItself) {
    fx.registerSystem("Vendas", "DSN=NaoExiste;PWD=Segredo123");
    fx.createKeyDatabase();
    showMain();
    rebuildFirstSystem();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_THAT(boxes.shown[0].text.toStdString(),
                StartsWith("Não foi possível conectar com o sistema Origem\n"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(MousePointer(), kDefaultPointer);
    EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
    EXPECT_EQ(readFile(TestSandbox::instance().errorLog()).find("Segredo123"), std::string::npos);
}

// A run that ends by itself, in success or failure, gives the keyboard back
// to the list of systems: the workspace it disabled had taken it away.
TEST_F(RebuildWindows, TheSystemListHasTheFocusAfterARunEnds) {
    sqliteSystem("Vendas");
    fx.registerSystem("Fora", "DSN=NaoExiste");
    fx.createKeyDatabase();
    showMain();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    frmAtualizaMDB* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>("cboSistema");
    // As a window manager does, the main window is active again before the
    // run has ended, its workspace still disabled.
    boxes.whileShown = [&] {
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    };
    for (const char* system : {"Vendas", "Fora"}) {
        SCOPED_TRACE(system);
        boxes.shown.clear();
        combo->setCurrentIndex(combo->findText(system));
        dialog->findChild<QPushButton*>("cmdAtualizar")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(progressWindow(), nullptr);
        EXPECT_EQ(QApplication::activeWindow(), main.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == combo; }))
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "no widget has the focus");
        EXPECT_EQ(main->workspace()->activeSubWindow(), dialog->subWindow());
    }
}

// A 60-character system name: whole in the list's tooltips, ended by "…" in
// the box and in the progress window's title, whole in the title's tooltip;
// the controls reached by their access keys, the progress window named.
TEST_F(RebuildWindows, ALongSystemNameIsElidedAndShownWholeInTooltips) {
    const std::string name = "Sistema de Controle de Contas a Pagar e Receber da Matriz SP";
    ASSERT_EQ(name.size(), 60u);
    sqliteSystem(name);
    fx.createKeyDatabase();
    showMain();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    frmAtualizaMDB* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>("cboSistema");
    EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString().toStdString(), name);
    EXPECT_EQ(combo->toolTip(), "");
    combo->setCurrentIndex(0);
    EXPECT_EQ(combo->toolTip().toStdString(), name);

    auto* nerix = dialog->findChild<QCheckBox*>("chkUtilizaNerix");
    EXPECT_EQ(nerix->text(), "Utiliza sistema &Nerix (Somente para Oracle)");
    EXPECT_EQ(dialog->findChild<QPushButton*>("cmdCancelar")->text(), "&Cancelar");

    QString title, tip, windowName, barName, cancel;
    int titleRight = 0, windowWidth = 0;
    boxes.whileShown = [&] {
        frmAtualizaSistema* form = progressWindow();
        ASSERT_NE(form, nullptr);
        auto* label = form->findChild<QLabel*>("lbltTitulo");
        title = label->text();
        tip = label->toolTip();
        titleRight = label->geometry().right();
        windowWidth = form->width();
        windowName = form->accessibleName();
        barName = form->findChild<QProgressBar*>("pbProgresso")->accessibleName();
        cancel = form->findChild<QPushButton*>("cmdCancelar")->text();
    };
    dialog->findChild<QPushButton*>("cmdAtualizar")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    const std::string whole = "Processando Primary Keys do sistema " + name;
    EXPECT_EQ(tip.toStdString(), whole);
    ASSERT_TRUE(title.endsWith(QChar(0x2026))) << title.toStdString();
    const QString kept = title.chopped(1);
    EXPECT_TRUE(QString::fromStdString(whole).startsWith(kept + ' '))
        << "cut mid-word: " << title.toStdString();
    EXPECT_LT(titleRight, windowWidth);
    EXPECT_EQ(windowName.toStdString(), "Atualização do sistema " + name);
    EXPECT_EQ(barName, "Progresso");
    EXPECT_EQ(cancel, "&Cancelar");
}

} // namespace
