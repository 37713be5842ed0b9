// quibel-dbutils: maintains the key database of the family's application systems.
#include "app/Startup.h"
#include "widgets/Translation.h"
#include "app/frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qdb::InstallPortugueseTranslation();
    std::unique_ptr<qdb::frmMain> window = qdb::StartUp();
    if (!window)
        return 1;
    return app.exec();
}
