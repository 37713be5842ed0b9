// The command-line companion's error reporter: the text on standard error and
// in the family's error log.
#pragma once

#include "cli/StderrProgress.h"
#include "core/ErrorReporter.h"

#include <iosfwd>
#include <string>

namespace qdb {
class RunControl;
}

namespace qdb::cli {

class StderrErrorReporter : public ErrorReporter {
public:
    // bar: the progress on the same stream, ended before a report so that the
    // report starts on a line of its own and the bar is not drawn again.
    explicit StderrErrorReporter(std::ostream& err, StderrProgress* bar = nullptr)
        : err_(err), bar_(bar) {}
    // After SIGINT or SIGTERM the stop is what the user hears, not the
    // failure of the call it cancelled.
    void ReportError(const std::string& text) override;
    // The run whose source calls are timed: a failure after one of them ran
    // out of its time says so, as the window does, whoever ended the call.
    void useControl(const RunControl* control, const std::string& system) {
        control_ = control;
        system_ = system;
    }

private:
    std::ostream& err_;
    StderrProgress* bar_;
    const RunControl* control_ = nullptr;
    std::string system_;
};

} // namespace qdb::cli
