// Failures nobody handles end the run with their description.
#include "widgets/FatalError.h"
#include "widgets/MessageBoxes.h"

#include <QCoreApplication>

#include <exception>

namespace qdb {

void EndRunWithError(QWidget* parent, const std::string& description) {
    try {
        Tell(parent, QString::fromStdString(description), MsgIcon::Critical);
    } catch (...) {
        // Nothing more can be shown; the run ends all the same.
    }
    QCoreApplication::exit(1);
}

bool RunGuarded(QWidget* parent, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        EndRunWithError(parent, error.what());
    } catch (...) {
        EndRunWithError(parent, "Erro inesperado.");
    }
    return false;
}

} // namespace qdb
