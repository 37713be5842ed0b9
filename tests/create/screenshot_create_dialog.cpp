// Shows the create dialog in a main window and saves a picture of the screen:
//   xvfb-run -s "-screen 0 1024x768x24 -noreset" create_screenshot out.png [folder]
// A settings file of its own under the temporary directory keeps the user's alone.
#include "app/frmMain.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "create/windows/frmCriaMDB.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture.png [folder]\n", argv[0]);
        return 2;
    }
    QTemporaryDir settingsDir;
    qdb::SettingsStore settings(settingsDir.filePath("settings.ini").toStdString());
    settings.SaveSetting("Sorvane", "Settings", "MAINWidth", "12000");
    settings.SaveSetting("Sorvane", "Settings", "MAINHeight", "9000");
    settings.SaveSetting("Sorvane", "Settings", "CriaMDBLeft", "300");
    settings.SaveSetting("Sorvane", "Settings", "CriaMDBTop", "300");
    qdb::KeyDatabaseDir = argc > 2 ? argv[2] : QDir::homePath().toStdString() + "/";
    qdb::frmMain main(settings);
    main.SetKeyDatabaseMenus(false);
    main.show();
    main.activateWindow();
    QTest::qWaitForWindowExposed(&main);
    main.mnuCriarMDB_Click();
    QTest::qWait(500);
    const QPixmap shot = main.screen()->grabWindow(0);
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
