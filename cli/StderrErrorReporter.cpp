#include "cli/StderrErrorReporter.h"

#include <ostream>

namespace qdb::cli {

void StderrErrorReporter::ReportError(const std::string& text) {
    // The terminal first: the user learns why even when the log cannot be written.
    err_ << text << '\n' << std::flush;
    AppendToErrorLog(text);
}

} // namespace qdb::cli
