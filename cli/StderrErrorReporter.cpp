#include "cli/StderrErrorReporter.h"

#include <ostream>

namespace qdb::cli {

void StderrErrorReporter::ReportError(const std::string& text) {
    // Without the blanks that pad a diagnostic, which wrap into empty lines on a
    // terminal. The terminal first: the user learns why even when the log cannot be written.
    err_ << TidyReportText(text) << '\n' << std::flush;
    AppendToErrorLog(text);
}

} // namespace qdb::cli
