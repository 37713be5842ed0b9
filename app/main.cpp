// quibel-dbutils: maintains the key database of the family's application systems.
#include "app/BeforeWindow.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "widgets/ReturnFocus.h"
#include "widgets/Translation.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
    if (const auto status = qdb::RunBeforeWindow(argc, argv, std::cout, std::cerr))
        return *status;
    qdb::PlatformStartGuard platformStart;
    QApplication app(argc, argv);
    platformStart.started();
    qdb::InstallPortugueseTranslation();
    qdb::ReturnFocusToOpeners(app);
    std::unique_ptr<qdb::frmMain> window = qdb::StartUp();
    if (!window)
        return 1;
    return app.exec();
}
