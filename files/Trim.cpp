/*
 * Keeps everything from the first non-blank to the last; empty text or blanks alone give an empty
 * string.
 */
#include "files/Trim.h"

namespace qdb::files {

std::string trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

} // namespace qdb::files
