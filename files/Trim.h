// Trimming: the text without the given blanks at either end. Each caller's
// rule names its blanks (core's spaces, the settings file's spaces and tabs,
// a connect string's keyword blanks, an odbc.ini line's blanks).
#pragma once

#include <string>
#include <string_view>

namespace qdb::files {

std::string trimmed(std::string_view text, std::string_view blanks);

} // namespace qdb::files
