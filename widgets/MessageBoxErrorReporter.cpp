#include "widgets/MessageBoxErrorReporter.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>

namespace qdb {

MessageBoxErrorReporter& MessageBoxErrorReporter::instance() {
    static MessageBoxErrorReporter reporter;
    return reporter;
}

void MessageBoxErrorReporter::ReportError(const std::string& text) {
    ReportErrorWithDetail(text, "");
}

void MessageBoxErrorReporter::ReportErrorWithDetail(const std::string& text,
                                                    const std::string& detail) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    Tell(parent, QString::fromStdString(TidyReportText(text)), MsgIcon::Critical);
    // The user has seen it even if the log then fails (that failure ends the run).
    AppendToErrorLog(TidyReportText(detail).empty() ? text : text + "\n" + detail);
}

} // namespace qdb
