// quibel-dbutils: maintains the key database of the family's application systems.
#include "app/BeforeWindow.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "core/RunThreads.h"
#include "rebuild/control/RunControl.h"
#include "widgets/MenuItemNames.h"
#include "widgets/ReturnFocus.h"
#include "widgets/Translation.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) then fails as a full disk
    // does, and is reported, instead of killing the process mid-rewrite.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const auto status = qdb::RunBeforeWindow(argc, argv, std::cout, std::cerr))
        return *status;
    qdb::PlatformStartGuard platformStart;
    QApplication app(argc, argv);
    platformStart.started();
    qdb::InstallPortugueseTranslation();
    qdb::ReturnFocusToOpeners(app);
    qdb::NameMenuItemsWithoutTrailingBlanks();
    std::unique_ptr<qdb::frmMain> window = qdb::StartUp();
    if (!window)
        return 1;
    const int status = app.exec();
    window.reset();
    // A run left behind (cancelled, or stuck in a call) ends by itself; one
    // still inside a driver must not meet the driver's teardown at exit.
    if (!qdb::RunThreads::WaitForAll(qdb::RunControl::kGrace)) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}
