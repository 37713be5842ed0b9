// The windowed program's error reporter: a modal critical box and the error log.
#pragma once

#include "core/ErrorReporter.h"

namespace qdb {

class MessageBoxErrorReporter final : public ErrorReporter {
public:
    // The one reporter of the windowed program, created at first use.
    static MessageBoxErrorReporter& instance();

    // Shows the text in a box titled "Quibel Database Utilities" over the
    // active window (through the program's message boxes, so tests can answer
    // it), then appends it to the error log.
    void ReportError(const std::string& text) override;
    // Shows the text alone; the error log gets the detail below it.
    void ReportErrorWithDetail(const std::string& text, const std::string& detail) override;
};

} // namespace qdb
