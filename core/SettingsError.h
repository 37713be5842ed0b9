// What the settings store throws, apart from the document so that its users
// do not rebuild when the parsing changes.
#pragma once

#include <stdexcept>

namespace qdb {

// A failure of the store (unreadable or unparsable file, failed write). Its
// message names the file, and the line where parsing failed.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qdb
