// Conversions between stored values and the caller's C buffers.
#pragma once

#include "driver/Diagnostics.h"
#include "driver/ResultSet.h"
#include "driver/Statement.h"

#include <cstddef>
#include <optional>

namespace qdb::driver {

// True for the C types a caller may bind or read a value into.
bool isKnownCType(SQLSMALLINT t);

// The bytes one value of that C type takes in an array of them: its size, or
// for text and bytes the buffer's length.
size_t elementSize(SQLSMALLINT cType, SQLLEN bufferLength);

// The C type SQL_C_DEFAULT stands for, for a column of that SQL type.
SQLSMALLINT defaultCType(SQLSMALLINT sqlType);

// Puts a value into a C buffer. offset counts the bytes of the value already
// given by earlier calls (SQLGetData in pieces). Gives SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (01004: more follows), or SQL_NO_DATA when everything
// was already given. Throws OdbcError for a value that does not convert.
SQLRETURN valueToC(const Value& value, const ColumnInfo& column, SQLSMALLINT cType, SQLPOINTER target,
                   SQLLEN bufferLength, SQLLEN* indicator, size_t& offset, Diagnostics& diag);

// Where parameter set row's element of a bound buffer whose elements take
// size bytes is: by column, or in rows of SQL_ATTR_PARAM_BIND_TYPE bytes;
// both after the bind offset. nullptr for no buffer.
const char* parameterElement(const Stmt& s, const void* base, size_t size, SQLULEN row);
// A bound parameter's length or indicator for parameter set row, if it has one.
std::optional<SQLLEN> parameterIndicator(const ParameterBinding& p, const Stmt& s, SQLULEN row);

// The value of a bound parameter for parameter set row (0 for a single set).
Value parameterValue(const ParameterBinding& p, const Stmt& s, SQLULEN row);

// The text that the caller passes with an SQL_C_CHAR or SQL_C_WCHAR length:
// it ends at the length, the buffer's end or the first NUL, whichever comes first.
std::string textFromCBuffer(SQLSMALLINT cType, const void* data, SQLLEN length, SQLLEN bufferLength);

std::string valueAsText(const Value& value);

} // namespace qdb::driver
