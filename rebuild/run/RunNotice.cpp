#include "rebuild/run/RunNotice.h"

#include "core/ErrorReporter.h"
#include "core/Text.h"
#include "rebuild/run/RebuildProgress.h"

#include <iostream>
#include <stdexcept>

namespace qdb {

void WriteRunNotice(const std::string& text) { WriteRunNotice(text, std::cerr); }

void RebuildProgress::showNotice(const std::string& text) { WriteRunNotice(text); }

void WriteRunNotice(const std::string& text, std::ostream& err) {
    // The log keeps the names as they are; the terminal is not made to obey them.
    err << EscapeControls(text, true) << '\n' << std::flush;
    try {
        AppendToErrorLog(text);
    } catch (const std::runtime_error& error) {
        err << error.what() << '\n' << std::flush;
    }
}

} // namespace qdb
