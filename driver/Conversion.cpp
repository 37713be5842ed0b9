/*
 * Converts stored values to the caller's C buffers and bound parameters back to values. On the way
 * out, valueToC settles the C type and handles NULL, then sends text and bytes to the piecewise
 * writers and the rest to putNumber. The piecewise writers share one offset, which the caller must
 * keep between calls for the same value; endPiece moves it on and sets it to kDone after the last
 * piece. On the way in, parameterValue finds a row's element and indicator from the statement's
 * binding layout, and valueFromC reads the element. Values that do not convert are reported by
 * throwing OdbcError.
 */
#include "driver/Conversion.h"

#include "driver/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace qdb::driver {

namespace {

// An offset meaning that the value was given in full. The size itself could not serve: an empty
// value has offset 0 both before and after its first read, and the first must succeed while the
// second gives SQL_NO_DATA.
constexpr size_t kDone = std::numeric_limits<size_t>::max();

// This and outOfRange build the error without throwing it, so the throw stays visible at the place
// of use.
OdbcError typeMismatch() { return OdbcError("22018", "Invalid character value for cast.", SQLITE_MISMATCH); }
OdbcError outOfRange() { return OdbcError("22003", "Numeric value out of range.", SQLITE_RANGE); }

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale:
// 0.1 gives "0.1", and 1.0 gives "1" with no decimal point.
std::string realText(double d) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(d);
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that the shift gives an index of 0 to 15. Byte 0xA7 gives
    // digits 10 and 7, "A7"; with a signed char it would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Integers are kept apart from reals because a double holds whole numbers exactly only up to 2^53:
// 9007199254740993 would come back as 9007199254740992. When isInteger is false, integer is just 0
// and must not be used.
struct Number {
    bool isInteger;
    std::int64_t integer;
    double real;
};

// Anything that is not an integer or a real is read as text from its bytes. The whole text must be
// a number once the spaces around it are removed: " 42 " gives 42, while "42x" and text of spaces
// alone give 22018.
Number numberOf(const Value& v) {
    switch (v.type) {
    case Value::Type::Integer:
        return {true, v.integer, static_cast<double>(v.integer)};
    case Value::Type::Real:
        return {false, 0, v.real};
    default: {
        std::string t = v.bytes;
        size_t b = t.find_first_not_of(' ');
        size_t e = t.find_last_not_of(' ');
        if (b == std::string::npos)
            throw typeMismatch();
        t = t.substr(b, e - b + 1);
        std::int64_t i = 0;
        // The integer reading comes first so that large whole numbers stay exact. "12.5" stops at
        // the point and so falls through to the reading as a double.
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
        if (ec == std::errc() && p == t.data() + t.size())
            return {true, i, static_cast<double>(i)};
        // Whole numbers too long for 64 bits also land here: "99999999999999999999" becomes the
        // real 1e20, and the target type decides whether that fits.
        double d = 0;
        auto [p2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec2 == std::errc() && p2 == t.data() + t.size())
            return {false, 0, d};
        // Reached when neither reading took the whole text. "1e999" is a number too large for a
        // double, so it gives 22003 and not the 22018 meant for text that is no number.
        if (ec == std::errc::result_out_of_range || ec2 == std::errc::result_out_of_range)
            throw outOfRange();
        throw typeMismatch();
    }
    }
}

// A whole number within [lo, hi]; a fraction is dropped with 01S07.
std::int64_t wholeNumber(const Value& v, std::int64_t lo, std::int64_t hi, Diagnostics& diag, bool& truncated) {
    Number n = numberOf(v);
    std::int64_t result;
    if (n.isInteger) {
        result = n.integer;
    } else {
        // The bounds are one wider than the range because the fraction is dropped afterwards: for
        // 0 to 255, 255.9 must pass and become 255, and -0.5 must become 0. Infinities and NaN are
        // stopped here, before the cast to an integer.
        if (!std::isfinite(n.real) || n.real < static_cast<double>(lo) - 1 || n.real > static_cast<double>(hi) + 1)
            throw outOfRange();
        double t = std::trunc(n.real);
        if (t != n.real) {
            truncated = true;
            diag.add("01S07", "Fractional truncation.", 0);
        }
        result = static_cast<std::int64_t>(t);
    }
    // Integers get their only range check here. It also catches reals that the wider check let
    // through, such as 256.0 for a range that ends at 255.
    if (result < lo || result > hi)
        throw outOfRange();
    return result;
}

template <class T>
SQLRETURN putFixed(T value, SQLPOINTER target, SQLLEN* indicator, bool truncated) {
    // Copied by bytes since the target may stand at an unaligned address, as in packed rows. With
    // no target the size is still reported.
    if (target)
        std::memcpy(target, &value, sizeof value);
    if (indicator)
        *indicator = sizeof value;
    return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// A whole number as the C type T holds it (an unsigned 64-bit one up to the
// largest that SQLite stores). Its fraction is dropped before the result says so.
template <class T>
SQLRETURN putWhole(const Value& v, SQLPOINTER target, SQLLEN* indicator, Diagnostics& diag) {
    constexpr std::int64_t lo = std::numeric_limits<T>::min();
    // The limit is compared as unsigned 64-bit so that the maximum of SQLUBIGINT can be capped at
    // that of int64_t before the cast. For SQLUSMALLINT it is simply 65535.
    constexpr std::int64_t hi = static_cast<std::int64_t>(
        std::min<std::uint64_t>(std::numeric_limits<T>::max(), std::numeric_limits<std::int64_t>::max()));
    bool truncated = false;
    const std::int64_t whole = wholeNumber(v, lo, hi, diag, truncated);
    return putFixed(static_cast<T>(whole), target, indicator, truncated);
}

double realOf(const Number& n) { return n.isInteger ? static_cast<double>(n.integer) : n.real; }

// 0 or 1; a value between them is cut to 0 with 01S07.
SQLRETURN putBit(const Value& v, SQLPOINTER target, SQLLEN* indicator, Diagnostics& diag) {
    const double d = realOf(numberOf(v));
    // The upper bound is 2 and not 1 because a fraction is cut: 1.7 gives 1 with the warning, 2 is
    // refused. Negative values are refused even when cutting would give 0.
    if (d < 0 || d >= 2)
        throw outOfRange();
    bool truncated = false;
    if (d != 0 && d != 1) {
        truncated = true;
        diag.add("01S07", "Fractional truncation.", 0);
    }
    return putFixed(static_cast<SQLCHAR>(d >= 1 ? 1 : 0), target, indicator, truncated);
}

SQLRETURN putFloat(const Value& v, SQLPOINTER target, SQLLEN* indicator) {
    const double d = realOf(numberOf(v));
    // A finite double too large for a float is an error and must not turn silently into infinity;
    // a value that is already infinite is passed on as such.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        throw outOfRange();
    return putFixed(static_cast<SQLREAL>(d), target, indicator, false);
}

// The end of a piece of n of the remaining units (of unitSize bytes): a cut
// piece says so (01004) and the next call goes on after it.
SQLRETURN endPiece(size_t n, size_t remaining, size_t unitSize, size_t& offset, Diagnostics& diag) {
    // n and remaining count units while offset counts bytes, hence the multiplication. When
    // everything fitted, even a remainder of zero units, the value is marked as done.
    if (n < remaining) {
        offset += n * unitSize;
        diag.add("01004", "String data, right truncated.", 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    offset = kDone;
    return SQL_SUCCESS;
}

// Bytes of text to give in one piece that leave no character cut in two.
size_t wholeCharacters(const std::string& text, size_t from, size_t room) {
    size_t n = std::min(room, text.size() - from);
    // A cut is needed only if text remains after the piece. The loop steps back over UTF-8
    // continuation bytes (10xxxxxx) to the start of a character. For "aé" (61 C3 A9) and room for
    // 2, it moves from A9 to C3, so only "a" is given.
    if (from + n < text.size()) {
        size_t k = n;
        while (k > 0 && (static_cast<unsigned char>(text[from + k]) & 0xC0) == 0x80)
            --k;
        // If k reaches 0, the first character alone is wider than the room. It is then cut after
        // all, since a piece of no bytes would leave the offset where it is and the caller would
        // never get further.
        if (k > 0)
            n = k;
    }
    return n;
}

SQLRETURN putText(const std::string& text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* indicator, size_t& offset,
                  Diagnostics& diag) {
    size_t remaining = text.size() - offset;
    // The indicator tells what was left before this call, not what is copied. "hello" into 4 bytes
    // gives "hel" with indicator 5, and the next call gives "lo" with indicator 2.
    if (indicator)
        *indicator = static_cast<SQLLEN>(remaining);
    // One byte is kept for the terminating NUL. With no buffer at all n stays 0, so the caller
    // learns the length and the offset does not move.
    size_t room = bufferLength > 0 ? static_cast<size_t>(bufferLength) - 1 : 0;
    size_t n = target ? wholeCharacters(text, offset, room) : 0;
    if (target && bufferLength > 0) {
        std::memcpy(target, text.data() + offset, n);
        static_cast<char*>(target)[n] = '\0';
    }
    return endPiece(n, remaining, 1, offset, diag);
}

SQLRETURN putWideText(const std::string& text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* indicator,
                      size_t& offset, Diagnostics& diag) {
    // The text is converted anew for each piece, and offset counts bytes of the UTF-16 form and
    // not of the stored UTF-8. It is therefore halved to find the first unit still to give.
    std::u16string wide = utf8ToUtf16(text);
    size_t units = offset / 2;
    size_t remaining = wide.size() - units;
    if (indicator)
        *indicator = static_cast<SQLLEN>(remaining * 2);
    // Buffer lengths are in bytes, and one unit is kept for the terminator: 10 bytes hold 4 units
    // and the NUL, and an odd last byte goes unused.
    size_t room = bufferLength >= 2 ? static_cast<size_t>(bufferLength) / 2 - 1 : 0;
    size_t n = std::min(room, remaining);
    // Keep a surrogate pair together.
    if (n > 0 && n < remaining && wide[units + n - 1] >= 0xD800 && wide[units + n - 1] <= 0xDBFF)
        --n;
    if (target && bufferLength >= 2) {
        std::memcpy(target, wide.data() + units, n * 2);
        static_cast<char16_t*>(target)[n] = 0;
    }
    return endPiece(n, remaining, 2, offset, diag);
}

SQLRETURN putBinary(const std::string& bytes, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* indicator, size_t& offset,
                    Diagnostics& diag) {
    size_t remaining = bytes.size() - offset;
    if (indicator)
        *indicator = static_cast<SQLLEN>(remaining);
    // Binary data gets no terminator, so the whole buffer can be filled and any byte may end a
    // piece.
    size_t n = target && bufferLength > 0 ? std::min(static_cast<size_t>(bufferLength), remaining) : 0;
    if (n)
        std::memcpy(target, bytes.data() + offset, n);
    return endPiece(n, remaining, 1, offset, diag);
}

} // namespace

// SQL_FLOAT goes with SQL_DOUBLE because ODBC defines it as double precision; only SQL_REAL is a C
// float. SQL types not listed are read as text.
SQLSMALLINT defaultCType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_SMALLINT:
        return SQL_C_SSHORT;
    case SQL_INTEGER:
        return SQL_C_SLONG;
    case SQL_BIGINT:
        return SQL_C_SBIGINT;
    case SQL_TINYINT:
        return SQL_C_UTINYINT;
    case SQL_BIT:
        return SQL_C_BIT;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        return SQL_C_DOUBLE;
    case SQL_REAL:
        return SQL_C_FLOAT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_C_WCHAR;
    default:
        return SQL_C_CHAR;
    }
}

// Blobs become two uppercase hex digits for each byte, so reading one as SQL_C_CHAR takes twice
// its size.
std::string valueAsText(const Value& v) {
    switch (v.type) {
    case Value::Type::Integer:
        return std::to_string(v.integer);
    case Value::Type::Real:
        return realText(v.real);
    case Value::Type::Blob:
        return hex(v.bytes);
    default:
        return v.bytes;
    }
}

namespace {

// A number as a C fixed-size type; the whole value is given in one call.
SQLRETURN putNumber(const Value& v, SQLSMALLINT cType, SQLPOINTER target, SQLLEN* indicator, Diagnostics& diag) {
    // Types in pairs, such as SQL_C_SHORT and SQL_C_SSHORT, are the older and the explicitly
    // signed name of the same C type.
    switch (cType) {
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return putWhole<SQLSMALLINT>(v, target, indicator, diag);
    case SQL_C_USHORT:
        return putWhole<SQLUSMALLINT>(v, target, indicator, diag);
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return putWhole<SQLINTEGER>(v, target, indicator, diag);
    case SQL_C_ULONG:
        return putWhole<SQLUINTEGER>(v, target, indicator, diag);
    case SQL_C_SBIGINT:
        return putWhole<SQLBIGINT>(v, target, indicator, diag);
    case SQL_C_UBIGINT:
        return putWhole<SQLUBIGINT>(v, target, indicator, diag);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return putWhole<SQLSCHAR>(v, target, indicator, diag);
    case SQL_C_UTINYINT:
        return putWhole<SQLCHAR>(v, target, indicator, diag);
    case SQL_C_BIT:
        return putBit(v, target, indicator, diag);
    case SQL_C_DOUBLE:
        return putFixed(realOf(numberOf(v)), target, indicator, false);
    case SQL_C_FLOAT:
        return putFloat(v, target, indicator);
    default:
        throw OdbcError(
            "07006", "Restricted data type attribute violation: C type " + std::to_string(cType) + " is not supported.",
            SQLITE_MISMATCH);
    }
}

} // namespace

SQLRETURN valueToC(const Value& v, const ColumnInfo& column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                   SQLLEN* indicator, size_t& offset, Diagnostics& diag) {
    // Checked before anything else, so a loop that calls until SQL_NO_DATA also ends for NULL and
    // for fixed-size values.
    if (offset == kDone)
        return SQL_NO_DATA;
    if (cType == SQL_C_DEFAULT)
        cType = defaultCType(column.sqlType);
    if (v.isNull()) {
        // NULL can be told only through the indicator. Without one the call fails, as the caller
        // would otherwise take the old buffer content for data.
        if (!indicator)
            throw OdbcError("22002", "Indicator variable required but not supplied.", 0);
        *indicator = SQL_NULL_DATA;
        offset = kDone;
        return SQL_SUCCESS;
    }
    // Text and bytes may be read in pieces.
    switch (cType) {
    case SQL_C_CHAR:
        return putText(valueAsText(v), target, bufferLength, indicator, offset, diag);
    case SQL_C_WCHAR:
        return putWideText(valueAsText(v), target, bufferLength, indicator, offset, diag);
    case SQL_C_BINARY:
        // Text and blobs give their stored bytes, whereas numbers give the characters of their
        // text form: the integer 12 gives bytes 31 32.
        return putBinary(v.type == Value::Type::Blob || v.type == Value::Type::Text ? v.bytes : valueAsText(v), target,
                         bufferLength, indicator, offset, diag);
    default:
        // offset plays no part in a fixed-size value; it is set only so that a second call gives
        // SQL_NO_DATA.
        offset = kDone;
        return putNumber(v, cType, target, indicator, diag);
    }
}

std::string textFromCBuffer(SQLSMALLINT cType, const void* data, SQLLEN length, SQLLEN bufferLength) {
    if (!data)
        return {};
    // Up to the first NUL, within the length when one is given (some clients
    // count the terminating NUL in it) or within the buffer.
    size_t limit = length != SQL_NTS  ? static_cast<size_t>(length)
                   : bufferLength > 0 ? static_cast<size_t>(bufferLength)
                                      : SIZE_MAX;
    if (cType == SQL_C_WCHAR) {
        const char16_t* w = static_cast<const char16_t*>(data);
        size_t units = 0;
        // The limit is tested before the unit is read, so the loop does not look past the buffer;
        // halving turns bytes into UTF-16 units.
        while (units < limit / 2 && w[units])
            ++units;
        return utf16ToUtf8(std::u16string_view(w, units));
    }
    const char* c = static_cast<const char*>(data);
    // With length 6 for "hello" and its NUL, this gives the 5 letters, so a counted terminator
    // does not end up in the stored text.
    return std::string(c, strnlen(c, limit));
}

namespace {

// Copies instead of dereferencing, because a parameter's address need not be aligned for T.
template <class T>
T fixedFrom(const char* data) {
    T x;
    std::memcpy(&x, data, sizeof x);
    return x;
}

// The value in a caller's C buffer; length is its indicator (SQL_NTS when none).
Value valueFromC(SQLSMALLINT cType, const char* data, SQLLEN length, SQLLEN bufferLength) {
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        std::string text = textFromCBuffer(cType, data, length, bufferLength);
        // Wide text is already converted to UTF-8 at this point, so the one check covers both
        // character types.
        if (!isValidUtf8(text))
            throw OdbcError("22018", "A text parameter is not valid UTF-8.", SQLITE_MISMATCH);
        return Value::text(std::move(text));
    }
    case SQL_C_BINARY: {
        Value v;
        v.type = Value::Type::Blob;
        // The length alone sets the size, so zero bytes inside the data are kept, unlike in text.
        v.bytes.assign(data, static_cast<size_t>(length < 0 ? 0 : length));
        return v;
    }
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return Value::of(fixedFrom<SQLSMALLINT>(data));
    case SQL_C_USHORT:
        return Value::of(fixedFrom<SQLUSMALLINT>(data));
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return Value::of(fixedFrom<SQLINTEGER>(data));
    case SQL_C_ULONG:
        return Value::of(fixedFrom<SQLUINTEGER>(data));
    case SQL_C_SBIGINT:
        return Value::of(fixedFrom<SQLBIGINT>(data));
    case SQL_C_UBIGINT: {
        SQLUBIGINT u = fixedFrom<SQLUBIGINT>(data);
        // SQLite integers are signed 64-bit, so anything above 9223372036854775807 is refused; the
        // cast would make it negative.
        if (u > static_cast<SQLUBIGINT>(INT64_MAX))
            throw outOfRange();
        return Value::of(static_cast<std::int64_t>(u));
    }
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return Value::of(fixedFrom<SQLSCHAR>(data));
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return Value::of(fixedFrom<SQLCHAR>(data));
    case SQL_C_FLOAT:
        return Value::ofReal(fixedFrom<SQLREAL>(data));
    case SQL_C_DOUBLE:
        return Value::ofReal(fixedFrom<SQLDOUBLE>(data));
    default:
        throw OdbcError("HY003", "Invalid application buffer type.", SQLITE_MISMATCH);
    }
}

} // namespace

const char* parameterElement(const Stmt& s, const void* base, size_t size, SQLULEN row) {
    if (!base)
        return nullptr;
    // The offset is read through the pointer on each call, so the application can move all its
    // buffers between executions without binding again. It is in bytes and applies to values and
    // indicators alike.
    SQLLEN offsetBytes = s.paramBindOffset ? *s.paramBindOffset : 0;
    // By column, elements lie side by side: size 4 and row 3 give 12 bytes. By row, the bind type
    // is itself the length of a row: 24 and row 3 give 72, whatever the element's size.
    size_t stride = s.paramBindType == SQL_PARAM_BIND_BY_COLUMN ? size : s.paramBindType;
    return static_cast<const char*>(base) + offsetBytes + row * stride;
}

std::optional<SQLLEN> parameterIndicator(const ParameterBinding& p, const Stmt& s, SQLULEN row) {
    const char* at = parameterElement(s, p.indicator, sizeof(SQLLEN), row);
    if (!at)
        return std::nullopt;
    // Bound by row, it may stand at any address (pyodbc packs its rows).
    return fixedFrom<SQLLEN>(at);
}

Value parameterValue(const ParameterBinding& p, const Stmt& s, SQLULEN row) {
    // Without an indicator the value counts as NUL-terminated, which for fixed-size types has no
    // effect.
    SQLLEN length = parameterIndicator(p, s, row).value_or(SQL_NTS);
    // This comes before the checks of type and buffer, so a NULL parameter may be bound with no
    // value buffer at all.
    if (length == SQL_NULL_DATA)
        return Value::null();
    SQLSMALLINT cType = p.cType == SQL_C_DEFAULT ? defaultCType(p.sqlType) : p.cType;
    // Must come before elementSize, which would take an unknown type for text and use the buffer
    // length as its size. SQL_C_DEFAULT has already been replaced by a concrete type.
    if (!isKnownCType(cType))
        throw OdbcError("HY003", "Invalid application buffer type " + std::to_string(cType) + ".", SQLITE_MISMATCH);
    const char* data = parameterElement(s, p.value, elementSize(cType, p.bufferLength), row);
    if (!data)
        throw OdbcError("HY009", "Invalid use of null pointer: parameter value missing.", 0);
    return valueFromC(cType, data, length, p.bufferLength);
}

// The sizes must match the types that valueFromC reads, or in column-wise arrays every row after
// the first would be read from the wrong place.
size_t elementSize(SQLSMALLINT cType, SQLLEN bufferLength) {
    switch (cType) {
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return 1;
    // Text and bytes have no size of their own. A zero or negative buffer length gives 0, with
    // which column-wise binding finds every row at the same address.
    default:
        return static_cast<size_t>(bufferLength > 0 ? bufferLength : 0);
    }
}

// A type added here also needs its case in putNumber and valueFromC, and in elementSize if its
// size is fixed. SQL_C_DEFAULT counts as known, but it must be resolved with defaultCType before a
// value is converted.
bool isKnownCType(SQLSMALLINT t) {
    switch (t) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DEFAULT:
        return true;
    default:
        return false;
    }
}

} // namespace qdb::driver
