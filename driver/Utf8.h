// UTF-8 text helpers: validation, character counts and UTF-16 conversion
// (the driver's texts are UTF-8; SQLWCHAR buffers are UTF-16).
// Its own, not core's or libunistring's: the driver is a standalone library
// loaded into other programs, linked to neither, and its conversions put U+FFFD
// for what is not valid where libunistring's fail with EILSEQ.
#pragma once

#include <string>
#include <string_view>

namespace qdb::driver {

bool isValidUtf8(std::string_view text);
// Characters (code points) of valid UTF-8 text.
size_t utf8Length(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
// Invalid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// ASCII letters folded to upper case; other bytes kept.
std::string asciiUpper(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace qdb::driver
