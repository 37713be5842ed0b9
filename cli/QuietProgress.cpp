#include "cli/QuietProgress.h"

#include "core/ErrorReporter.h"

#include <stdexcept>

namespace qdb::cli {

void QuietProgress::showNotice(const std::string& text) {
    if (!noticesToLogOnly_) {
        RebuildProgress::showNotice(text);
        return;
    }
    try {
        AppendToErrorLog(text);
    } catch (const std::runtime_error&) {
        // A notice is no failure: a quiet run says nothing of a log it could not write.
    }
}

} // namespace qdb::cli
