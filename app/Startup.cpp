#include "app/Startup.h"
#include "app/ProgramIcon.h"
#include "app/frmMain.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "widgets/FatalError.h"

#include <QApplication>

namespace qdb {

std::unique_ptr<frmMain> StartUp() {
    std::unique_ptr<frmMain> window;
    // Every window without an icon of its own, MDI children included, shows the application's.
    QApplication::setWindowIcon(ProgramIcon());
    const bool started = RunGuarded(nullptr, [&] {
        SettingsStore& settings = SettingsStore::instance();
        const KeyDatabaseLookup lookup = CheckKeyDatabaseAtStartup(settings);
        // A key database that cannot be looked at is not absent: nothing was
        // cleared, and the reason goes to the log rather than in a box.
        if (lookup.state == KeyDatabaseLookup::Unreachable ||
            lookup.state == KeyDatabaseLookup::NotAFile)
            LogWithoutFailing(KeyDatabaseLookupText(lookup));
        window = std::make_unique<frmMain>(settings); // loading restores the geometry
        window->SetKeyDatabaseMenus(lookup.present());
        window->show();
    });
    if (!started)
        window.reset();
    return window;
}

} // namespace qdb
