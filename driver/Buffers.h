// Copying results into the caller's buffers with ODBC's truncation rules.
#pragma once

#include "driver/Diagnostics.h"

#include <string>

namespace qdb::driver {

// Copies text (NUL-terminated) into buffer of bufferBytes bytes; the full length
// goes to *length. Truncation adds 01004 to diag (when given) and returns
// SQL_SUCCESS_WITH_INFO.
SQLRETURN copyText(const std::string& text, SQLPOINTER buffer, SQLLEN bufferBytes, SQLSMALLINT* length,
                   Diagnostics* diag);
SQLRETURN copyText(const std::string& text, SQLPOINTER buffer, SQLLEN bufferBytes, SQLINTEGER* length,
                   Diagnostics* diag);
// A text given by the caller: length SQL_NTS means NUL-terminated, and a NUL
// within an exact length ends the text too; a null pointer is "".
std::string inputText(const SQLCHAR* text, SQLLEN length);

} // namespace qdb::driver
