/*
 * Drives the rebuild's windows through a real main window, by its menu handler and button clicks.
 * Tests call showMain first, since open and rebuildFirstSystem dereference main. progressWindow
 * searches the application's top-level widgets instead and needs no fixture.
 */
#include "tests/rebuild/RebuildWindowFixture.h"

#include "core/Geral.h"
#include "core/RunThreads.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/windows/frmAtualizaSistema.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <chrono>

namespace qdb::test {

void RebuildWindowTest::SetUp() { KeyDatabaseDir = fx.keyDir; }

void RebuildWindowTest::TearDown() {
    main.reset();
    // A run ends by itself once its call returns; by now the test's links are gone.
    EXPECT_TRUE(RunThreads::WaitForAll(std::chrono::seconds(30)))
        << "a run's thread is still inside a call";
}

void RebuildWindowTest::showMain() {
    main = std::make_unique<frmMain>(fx.settings);
    main->show();
    // On a timeout ASSERT_TRUE leaves only this function; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
}

frmAtualizaMDB* RebuildWindowTest::open() {
    main->mnuAtualizarMDB_Click();
    QApplication::processEvents();
    return main->OpenChild<frmAtualizaMDB>();
}

void RebuildWindowTest::rebuildFirstSystem() {
    frmAtualizaMDB* dialog = open();
    // The list starts with nothing chosen (index -1), and the click would then only ask for a
    // system.
    dialog->findChild<QComboBox*>("cboSistema")->setCurrentIndex(0);
    dialog->findChild<QPushButton*>("cmdAtualizar")->click();
}

frmAtualizaSistema* progressWindow() {
    // A hidden form that still exists counts as no progress window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<frmAtualizaSistema*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

} // namespace qdb::test
