#include "cli/StderrErrorReporter.h"

#include "cli/StopSignals.h"
#include "core/Text.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/RunMessages.h"

#include <ostream>

namespace qdb::cli {

void StderrErrorReporter::ReportError(const std::string& failure) {
    if (StopSignals::Received() != 0)
        return;
    std::string text = failure;
    if (const auto overrun = control_ ? control_->Overrun() : std::nullopt)
        text += "\n" + TimeoutLine(*overrun, system_);
    if (bar_)
        bar_->endBar();
    // Without the blanks that pad a diagnostic, which wrap into empty lines on a
    // terminal, nor a name's control characters. The terminal first: the user
    // learns why even when the log cannot be written.
    err_ << EscapeControls(TidyReportText(text), true) << '\n' << std::flush;
    AppendToErrorLog(text);
}

} // namespace qdb::cli
