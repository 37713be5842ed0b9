// The command-line companion's error reporter: the text on standard error and
// in the family's error log.
#pragma once

#include "core/ErrorReporter.h"

#include <iosfwd>

namespace qdb::cli {

class StderrErrorReporter : public ErrorReporter {
public:
    explicit StderrErrorReporter(std::ostream& err) : err_(err) {}
    void ReportError(const std::string& text) override;

private:
    std::ostream& err_;
};

} // namespace qdb::cli
