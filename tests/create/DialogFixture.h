// The create dialog opened from a real main window, its controls by name, and
// message boxes answered from a script.
#pragma once

#include "app/frmMain.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "create/windows/DirListBox.h"
#include "create/windows/frmCriaMDB.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TestSandbox.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace qdb::test {

// Gives each test a shown main window over the sandbox's settings file, and opens the create
// dialog through the same handler as the menu. A test calls open() first, which fills the control
// pointers by object name; until then they are null.
class CreateDialogTest : public testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<SettingsStore>(TestSandbox::instance().settingsFile());
        // This is a global, so a value left by an earlier test would carry over.
        KeyDatabaseDir.clear();
        main = std::make_unique<frmMain>(*settings);
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    void TearDown() override {
        // The window goes before the settings it refers to, and pending events run while the
        // scripted boxes still exist.
        main.reset();
        QApplication::processEvents();
    }

    // Opens the dialog as "Cr&iar..." does; its first activation has run.
    frmCriaMDB::Dialog* open() {
        main->mnuCriarMDB_Click();
        frmCriaMDB::Dialog* dialog = main->OpenChild<frmCriaMDB::Dialog>();
        // Without a dialog the pointers keep their former values, so check the result before using
        // them.
        if (dialog) {
            txt = dialog->findChild<QLineEdit*>("txtDirDestino");
            drv = dialog->findChild<QComboBox*>("drvDirDestino");
            dlb = dialog->findChild<DirListBox*>("dlbDirDestino");
            ok = dialog->findChild<QPushButton*>("cmdOK");
            cancel = dialog->findChild<QPushButton*>("cmdCancelar");
            pasta = dialog->findChild<QRadioButton*>("optPasta");
            servidor = dialog->findChild<QRadioButton*>("optServidor");
            connectString = dialog->findChild<QLineEdit*>("txtConnectString");
        }
        return dialog;
    }

    QAction* menu(const char* name) const { return main->findChild<QAction*>(name); }
    std::string folder(const std::string& name) const {
        // canonical needs an existing folder, so makeDir comes first; it resolves links, giving
        // one spelling to compare.
        return std::filesystem::canonical(TestSandbox::instance().makeDir(name)).string();
    }

    ScriptedBoxes boxes;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<frmMain> main;
    // Borrowed from the dialog: these dangle once it is destroyed.
    QLineEdit* txt = nullptr;
    QComboBox* drv = nullptr;
    DirListBox* dlb = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QRadioButton* pasta = nullptr;
    QRadioButton* servidor = nullptr;
    QLineEdit* connectString = nullptr;
};

} // namespace qdb::test
