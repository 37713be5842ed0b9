/*
 * Turns a column's declared or given SQL type into the ODBC type, name and size that the driver
 * reports, and derives two widths from them. describeDeclaredType and catalogColumn each build a
 * ColumnInfo, one by parsing a declaration, the other from a type its caller picks. displaySize
 * and octetLength then switch on its sqlType and scale its size where the type varies in length.
 * No state is shared. A new type needs a look at both switches, because their defaults return size
 * unscaled.
 */
#include "driver/ResultSet.h"

#include "driver/Utf8.h"

namespace qdb::driver {

ColumnInfo describeDeclaredType(const std::string& declared) {
    ColumnInfo c;
    std::string upper = asciiUpper(declared);
    size_t paren = upper.find('(');
    std::string base = upper.substr(0, paren);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    long long size = 0;
    if (paren != std::string::npos) {
        try {
            // stoll stops at the first character that is no digit, so "40)" gives 40. It throws on
            // "MAX)", which leaves size at 0 and so gives a CHAR type the default of 255.
            size = std::stoll(upper.substr(paren + 1));
        } catch (...) {
        }
    }
    auto set = [&](const char* name, SQLSMALLINT type, SQLULEN columnSize, SQLSMALLINT digits = 0) {
        c.typeName = name;
        c.sqlType = type;
        c.size = columnSize;
        c.digits = digits;
    };
    // Exact names must come before the substring tests, or BIGINT would match INT and shrink to
    // INTEGER. "NVARCHAR(20)" is caught by CHAR with size 20, "DOUBLE PRECISION" by DOUB.
    if (base == "SMALLINT")
        set("SMALLINT", SQL_SMALLINT, 5);
    else if (base == "TINYINT") {
        set("TINYINT", SQL_TINYINT, 3);
        c.isUnsigned = true;
    } else if (base == "BIT")
        set("BIT", SQL_BIT, 1);
    else if (base == "INT" || base == "INTEGER" || base == "LONG")
        set("INTEGER", SQL_INTEGER, 10);
    else if (base == "BIGINT")
        set("BIGINT", SQL_BIGINT, 19);
    else if (base == "DOUBLE" || base == "FLOAT")
        set("DOUBLE", SQL_DOUBLE, 15);
    else if (base == "REAL")
        set("REAL", SQL_REAL, 7);
    else if (base == "LONGTEXT" || base == "TEXT" || base == "MEMO" || base == "CLOB")
        set("LONGCHAR", SQL_LONGVARCHAR, 1073741823);
    else if (base == "LONGBINARY" || base == "BLOB")
        set("LONGBINARY", SQL_LONGVARBINARY, 1073741823);
    else if (base.find("CHAR") != std::string::npos)
        set("VARCHAR", SQL_VARCHAR, size > 0 ? static_cast<SQLULEN>(size) : 255);
    else if (base.find("INT") != std::string::npos)
        set("INTEGER", SQL_INTEGER, 10);
    else if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
             base.find("DOUB") != std::string::npos)
        set("DOUBLE", SQL_DOUBLE, 15);
    else
        set("VARCHAR", SQL_VARCHAR, 255);
    return c;
}

ColumnInfo catalogColumn(const char* name, SQLSMALLINT sqlType, SQLSMALLINT nullable) {
    ColumnInfo c;
    c.name = name;
    c.baseName = name;
    c.sqlType = sqlType;
    c.nullable = nullable;
    if (sqlType == SQL_SMALLINT) {
        c.typeName = "SMALLINT";
        c.size = 5;
    } else if (sqlType == SQL_INTEGER) {
        c.typeName = "INTEGER";
        c.size = 10;
    } else {
        c.typeName = "VARCHAR";
        c.size = 128;
    }
    return c;
}

SQLLEN displaySize(const ColumnInfo& c) {
    // The signed integers get one place more than their digits, for the minus sign: INTEGER has 10
    // digits and is 11 wide.
    switch (c.sqlType) {
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 3;
    case SQL_SMALLINT:
        return 6;
    case SQL_INTEGER:
        return 11;
    case SQL_BIGINT:
        return 20;
    case SQL_REAL:
        return 14;
    case SQL_DOUBLE:
        return 24;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
        // Two hex digits a byte; the long binary size of 1073741823 gives 2147483646, which still
        // fits 32 signed bits.
        return static_cast<SQLLEN>(c.size) * 2;
    default:
        return static_cast<SQLLEN>(c.size);
    }
}

SQLLEN octetLength(const ColumnInfo& c) {
    switch (c.sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_DOUBLE:
        return 8;
    case SQL_VARCHAR:
    case SQL_CHAR:
        return static_cast<SQLLEN>(c.size) * 4; // UTF-8: up to four bytes a character
    default:
        return static_cast<SQLLEN>(c.size);
    }
}

} // namespace qdb::driver
