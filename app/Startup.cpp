#include "app/Startup.h"
#include "app/frmMain.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "widgets/FatalError.h"

namespace qdb {

std::unique_ptr<frmMain> StartUp() {
    std::unique_ptr<frmMain> window;
    const bool started = RunGuarded(nullptr, [&] {
        SettingsStore& settings = SettingsStore::instance();
        const bool present = CheckKeyDatabaseAtStartup(settings);
        window = std::make_unique<frmMain>(settings); // loading restores the geometry
        window->SetKeyDatabaseMenus(present);
        window->show();
    });
    if (!started)
        window.reset();
    return window;
}

} // namespace qdb
