// A result held in memory: column descriptions and rows. A SELECT is read to
// its end when it executes, so that a reader never holds the file's lock
// between calls and a rebuild's writes never wait for an idle cursor.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::driver {

struct Value {
    enum class Type { Null, Integer, Real, Text, Blob } type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // Text (UTF-8) or Blob

    static Value null() { return {}; }
    static Value of(std::int64_t i) { return {Type::Integer, i, 0, {}}; }
    static Value ofReal(double d) { return {Type::Real, 0, d, {}}; }
    static Value text(std::string s) { return {Type::Text, 0, 0, std::move(s)}; }
    bool isNull() const { return type == Type::Null; }
};

struct ColumnInfo {
    std::string name;     // label
    std::string baseName; // the table's field, when there is one
    std::string tableName;
    std::string typeName = "VARCHAR";
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 255; // characters for text, digits for numbers
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    bool isUnsigned = false;
};

struct ResultSet {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Value>> rows;
};

// A column description from a declared SQLite type ("VARCHAR(40)", "SMALLINT", …).
ColumnInfo describeDeclaredType(const std::string& declared);
// A catalogue result column.
ColumnInfo catalogColumn(const char* name, SQLSMALLINT sqlType, SQLSMALLINT nullable = SQL_NULLABLE);

// Display size and octet length of a column, as SQLColAttribute gives them.
SQLLEN displaySize(const ColumnInfo& column);
SQLLEN octetLength(const ColumnInfo& column);

} // namespace qdb::driver
