/*
 * Moves text across the ODBC boundary in both directions: copyText sends results out to the
 * caller's memory, and inputText brings the caller's arguments in as std::string. Both copyText
 * overloads run one template that differs only in the integer type receiving the length. No state
 * is kept between calls.
 */
#include "driver/Buffers.h"

#include <cstring>

namespace qdb::driver {

namespace {

template <class Length>
SQLRETURN copyTextImpl(const std::string& text, SQLPOINTER buffer, SQLLEN bufferBytes, Length* length,
                       Diagnostics* diag) {
    // Set before the early return, so a call with a null buffer can ask for the size alone.
    if (length)
        *length = static_cast<Length>(text.size());
    if (!buffer)
        return SQL_SUCCESS;
    size_t n = 0;
    if (bufferBytes > 0) {
        // One byte is kept for the NUL: "hello" with bufferBytes 4 gives room 3 and stores "hel".
        size_t room = static_cast<size_t>(bufferBytes) - 1;
        n = text.size() < room ? text.size() : room;
        std::memcpy(buffer, text.data(), n);
        static_cast<char*>(buffer)[n] = '\0';
    }
    // With bufferBytes 0 nothing is written and n stays 0, so a text that isn't empty counts as
    // truncated.
    if (n < text.size()) {
        if (diag)
            diag->add("01004", "String data, right truncated.", 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

} // namespace

SQLRETURN copyText(const std::string& text, SQLPOINTER buffer, SQLLEN bufferBytes, SQLSMALLINT* length,
                   Diagnostics* diag) {
    return copyTextImpl(text, buffer, bufferBytes, length, diag);
}

SQLRETURN copyText(const std::string& text, SQLPOINTER buffer, SQLLEN bufferBytes, SQLINTEGER* length,
                   Diagnostics* diag) {
    return copyTextImpl(text, buffer, bufferBytes, length, diag);
}

std::string inputText(const SQLCHAR* text, SQLLEN length) {
    if (!text)
        return {};
    const char* chars = reinterpret_cast<const char*>(text);
    if (length == SQL_NTS)
        return std::string(chars);
    if (length < 0)
        throw OdbcError("HY090", "Invalid string or buffer length.", 0);
    // A NUL ends the text whatever the length says: some clients count the
    // terminating NUL in the length, and other drivers read such texts so.
    const void* nul = std::memchr(chars, '\0', static_cast<size_t>(length));
    return std::string(chars, nul ? static_cast<const char*>(nul) - chars : static_cast<size_t>(length));
}

} // namespace qdb::driver
