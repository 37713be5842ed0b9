// A notice of the rebuild run: something the user should know that does not
// stop the run. It goes to standard error and to the error log, never to a box.
#pragma once

#include <iosfwd>
#include <string>

namespace qdb {

// Shows them through RebuildProgress::showNotice, whose default this is.

// Writes the text to err and appends it to the error log. A log that cannot be
// written does not end the run for a notice: the terminal still has it.
void WriteRunNotice(const std::string& text);
void WriteRunNotice(const std::string& text, std::ostream& err);

} // namespace qdb
