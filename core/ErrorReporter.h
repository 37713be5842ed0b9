// The error reporter: how a rebuild tells the user why it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qdb {

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // Shows the whole text (lines separated by "\n") and returns. Never throws
    // for the text itself; a failure of the reporter throws std::runtime_error.
    virtual void ReportError(const std::string& text) = 0;
    // The same with the driver's diagnostic (detail, may be empty) below the
    // text. A reporter whose shown text is fixed (the message box) shows the
    // text alone and logs both; by default both are reported together.
    virtual void ReportErrorWithDetail(const std::string& text, const std::string& detail);
};

// Appends one timestamped entry to $XDG_STATE_HOME/sorvane/errors.log
// (default ~/.local/state/sorvane/errors.log). Used by every ErrorReporter.
// Throws std::runtime_error when the log cannot be written.
void AppendToErrorLog(const std::string& text);
std::filesystem::path ErrorLogPath();
// The same for a reason nobody is shown: a log that cannot be written is let be.
void LogWithoutFailing(const std::string& text) noexcept;

// The last count lines of the error log, oldest first; none when there is no
// log yet. error says why a log that exists could not be read.
struct ErrorLogTail {
    std::vector<std::string> lines;
    std::string error;
};
ErrorLogTail ReadErrorLogTail(size_t count);

// The text as a reporter shows it: each line without its trailing blanks, and
// no empty lines at the end (a diagnostic may be empty or padded).
std::string TidyReportText(const std::string& text);

} // namespace qdb
