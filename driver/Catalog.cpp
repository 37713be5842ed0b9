// Catalogue entry points on the key database: tables, columns, primary keys,
// indexes, types. Names match without regard to case, as in Access; the key
// database has neither catalogues nor owners, so those arguments restrict nothing.
#include "driver/Buffers.h"
#include "driver/EntryPoint.h"
#include "driver/SqlTranslation.h"
#include "driver/SqliteErrors.h"
#include "driver/Statement.h"
#include "driver/Utf8.h"

#include <algorithm>
#include <optional>

using namespace qdb::driver;

namespace {

using Row = std::vector<Value>;

// Keeps a null argument apart from an empty string, because tablesResult and the calls that
// require a table name treat the two differently. The length is checked here, ahead of the same
// check in inputText, so that the error carries SQLITE_MISUSE instead of 0.
std::optional<std::string> argument(SQLCHAR* text, SQLSMALLINT length) {
    if (!text)
        return std::nullopt;
    if (length < 0 && length != SQL_NTS)
        throw OdbcError("HY090", "Invalid string or buffer length.", SQLITE_MISUSE);
    return inputText(text, length);
}

// LIKE with "%", "_" and "\" as escape; letters match without regard to case.
bool likeMatch(const std::string& pattern, size_t p, const std::string& text, size_t t) {
    // Walks the pattern from p and the text from t together, and only "%" branches. "K%t" against
    // "Kunst": K matches, then "%" tries the rest "t" at u, n, s and t; at k = 4 it fits, both
    // strings end, and the result is true.
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '%') {
            // k goes up to text.size() itself, so "%" can also stand for nothing and a "%" at the
            // end matches an empty rest. Once the loop is through, the remaining pattern has been
            // tried at each position, so false is final.
            for (size_t k = t; k <= text.size(); ++k)
                if (likeMatch(pattern, p + 1, text, k))
                    return true;
            return false;
        }
        // Whatever is left in the pattern other than "%" needs at least one more byte of text.
        // This also keeps the reads of text[t] below within the string.
        if (t >= text.size())
            return false;
        if (c == '_') {
            // One character, which may be several bytes.
            ++t;
            // UTF-8 continuation bytes have the form 10xxxxxx. For "é" (C3 A9) the step above
            // passes C3, and A9 & C0 = 80 takes this loop past the second byte.
            while (t < text.size() && (static_cast<unsigned char>(text[t]) & 0xC0) == 0x80)
                ++t;
            ++p;
            continue;
        }
        // Comes after the wildcard tests, so an escaped "%" or "_" is compared as a plain
        // character: "a\_b" matches "a_b" but not "axb". A backslash that ends the pattern has
        // nothing to escape and stands for itself.
        if (c == '\\' && p + 1 < pattern.size())
            c = pattern[++p];
        if (asciiUpper(std::string(1, c)) != asciiUpper(std::string(1, text[t])))
            return false;
        ++p;
        ++t;
    }
    // The pattern must cover the whole name: "Key" against "Keys" stops at t = 3 of 4 and fails.
    return t == text.size();
}

bool matches(const std::optional<std::string>& pattern, const std::string& name, bool isPattern = true) {
    // A null or empty argument lets each name through. So does a lone "%" in a pattern, without a
    // walk through likeMatch. When isPattern is false, "%" and "_" are ordinary characters and the
    // whole name has to be equal.
    if (!pattern || pattern->empty() || (isPattern && *pattern == "%"))
        return true;
    return isPattern ? likeMatch(*pattern, 0, name, 0) : equalsIgnoreCase(*pattern, name);
}

sqlite3* databaseOf(Stmt& s) { return s.dbc.file(); }

// Rows of an internal query (names of our own making only).
std::vector<Row> query(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    // Takes over raw before rc is looked at, so the throws below also leave through its
    // destructor. raw is used for stepping only while stmt lives.
    SqliteStatement stmt(raw);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
    std::vector<Row> rows;
    int n = sqlite3_column_count(raw);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < n; ++i) {
            // Integers and nulls keep their type; everything else, reals and blobs included,
            // arrives as text. The callers depend on this: they read flags and positions from
            // integer and names from bytes.
            switch (sqlite3_column_type(raw, i)) {
            case SQLITE_INTEGER:
                row.push_back(Value::of(sqlite3_column_int64(raw, i)));
                break;
            case SQLITE_NULL:
                row.push_back(Value::null());
                break;
            default: {
                // sqlite3_column_text can return null when memory runs out; an empty text then
                // takes its place, as a null pointer must not reach Value::text.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                row.push_back(Value::text(t ? t : ""));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    // The loop ends on any code but SQLITE_ROW. Only SQLITE_DONE means that the rows are complete;
    // a lock or read error in the middle throws, and the rows gathered so far are dropped.
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc);
    return rows;
}

struct TableEntry {
    std::string name;
    std::string type; // "TABLE" or "VIEW"
};

std::vector<TableEntry> tables(sqlite3* db) {
    std::vector<TableEntry> out;
    // The escape makes the underscore literal, so only names starting with "sqlite_", which SQLite
    // reserves for itself, are left out. A table named "sqliteData" stays in the list; with a bare
    // "_" as wildcard it would be lost.
    for (const Row& r : query(db, "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') AND name NOT "
                                  "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))
        out.push_back({r[0].bytes, r[1].bytes == "view" ? "VIEW" : "TABLE"});
    return out;
}

// The table's stored name, found without regard to case.
std::optional<std::string> findTable(sqlite3* db, const std::string& name) {
    for (const auto& t : tables(db))
        if (equalsIgnoreCase(t.name, name))
            return t.name;
    return std::nullopt;
}

ResultSet withColumns(std::initializer_list<ColumnInfo> columns) {
    // The columns are in place before any row is added, so the early returns in the functions
    // below still give a fully described, empty result set. Rows are filled by position: each
    // needs one value per column, in the order listed here.
    ResultSet r;
    r.columns = columns;
    return r;
}

ColumnInfo text(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
    // nullable only goes into the description of the result column. Nothing here checks the rows
    // against it, so a column given as SQL_NO_NULLS must be filled with a value by the code that
    // builds the rows.
    return catalogColumn(name, SQL_VARCHAR, nullable);
}
ColumnInfo small(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
    return catalogColumn(name, SQL_SMALLINT, nullable);
}
ColumnInfo integer(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
    return catalogColumn(name, SQL_INTEGER, nullable);
}

std::vector<std::string> requestedTypes(const std::optional<std::string>& list) {
    // An empty list means no restriction; it comes from a null argument, an empty one, or one with
    // nothing but commas, blanks and quotes. ODBC allows the types with or without single quotes,
    // so "'TABLE', view" and "TABLE,VIEW" both give TABLE and VIEW.
    std::vector<std::string> out;
    if (!list)
        return out;
    std::string item;
    auto flush = [&] {
        std::string t;
        for (char c : item)
            if (c != '\'' && c != ' ')
                t += c;
        if (!t.empty())
            out.push_back(asciiUpper(t));
        item.clear();
    };
    for (char c : *list) {
        if (c == ',')
            flush();
        else
            item += c;
    }
    // The last item has no comma after it and would be lost without this call.
    flush();
    return out;
}

ResultSet tablesResult(sqlite3* db, const std::optional<std::string>& catalog, const std::optional<std::string>& schema,
                       const std::optional<std::string>& table, const std::optional<std::string>& type) {
    ResultSet r =
        withColumns({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), text("TABLE_TYPE"), text("REMARKS")});
    // True only for an argument that was given as "". ODBC marks its three listing calls below by
    // empty strings, so a null argument doesn't select them and leads on to the ordinary table
    // list.
    auto empty = [](const std::optional<std::string>& s) { return s && s->empty(); };
    // ODBC's request for the list of catalogues. It must be tested before the ordinary path, where
    // the empty table argument would match each name.
    if (catalog && *catalog == "%" && empty(schema) && empty(table)) {
        r.rows.push_back({Value::null(), Value::null(), Value::null(), Value::null(), Value::null()});
        return r;
    }
    if (schema && *schema == "%" && empty(catalog) && empty(table))
        return r; // no owners
    // ODBC's request for the list of table types: only TABLE_TYPE is filled, from a fixed list,
    // without a look at the database.
    if (type && *type == "%" && empty(catalog) && empty(schema) && empty(table)) {
        for (const char* t : {"SYSTEM TABLE", "TABLE", "VIEW"})
            r.rows.push_back({Value::null(), Value::null(), Value::null(), Value::text(t), Value::null()});
        return r;
    }
    std::vector<std::string> types = requestedTypes(type);
    std::vector<TableEntry> list = tables(db);
    // tables() delivers the entries by name, and the stable sort keeps that order within each
    // type. From view A and tables B and C it makes B, C, A, which is the order by TABLE_TYPE and
    // then TABLE_NAME that ODBC asks for.
    std::stable_sort(list.begin(), list.end(),
                     [](const TableEntry& a, const TableEntry& b) { return a.type < b.type; });
    for (const auto& t : list) {
        // A plain comparison is enough: requestedTypes has put its items in upper case, and the
        // entries hold only "TABLE" or "VIEW".
        if (!types.empty() && std::find(types.begin(), types.end(), t.type) == types.end())
            continue;
        if (!matches(table, t.name))
            continue;
        r.rows.push_back({Value::null(), Value::null(), Value::text(t.name), Value::text(t.type), Value::null()});
    }
    return r;
}

ResultSet columnsResult(sqlite3* db, const std::optional<std::string>& table,
                        const std::optional<std::string>& column) {
    ResultSet r = withColumns(
        {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME", SQL_NO_NULLS), text("COLUMN_NAME", SQL_NO_NULLS),
         small("DATA_TYPE", SQL_NO_NULLS), text("TYPE_NAME", SQL_NO_NULLS), integer("COLUMN_SIZE"),
         integer("BUFFER_LENGTH"), small("DECIMAL_DIGITS"), small("NUM_PREC_RADIX"), small("NULLABLE", SQL_NO_NULLS),
         text("REMARKS"), text("COLUMN_DEF"), small("SQL_DATA_TYPE", SQL_NO_NULLS), small("SQL_DATETIME_SUB"),
         integer("CHAR_OCTET_LENGTH"), integer("ORDINAL_POSITION", SQL_NO_NULLS), text("IS_NULLABLE")});
    for (const auto& t : tables(db)) {
        if (!matches(table, t.name))
            continue;
        for (const Row& c : query(db, "PRAGMA table_info(" + quoteIdentifier(t.name) + ")")) {
            const std::string& name = c[1].bytes;
            if (!matches(column, name))
                continue;
            ColumnInfo info = describeDeclaredType(c[2].bytes);
            bool notNull = c[3].integer != 0;
            bool isText = info.sqlType == SQL_VARCHAR || info.sqlType == SQL_LONGVARCHAR;
            // Whatever is neither text nor long binary counts as a number, BIT included, and
            // reports its digits with radix 10. For the others both fields are null.
            bool isNumber = !isText && info.sqlType != SQL_LONGVARBINARY;
            // The values follow the 18 columns above one by one; a value added or dropped would
            // shift all later ones. cid starts at 0 and ORDINAL_POSITION at 1, hence the + 1. c[4]
            // is passed on as it came: the default's SQL text, or null when the column has none.
            r.rows.push_back(
                {Value::null(), Value::null(), Value::text(t.name), Value::text(name), Value::of(info.sqlType),
                 Value::text(info.typeName), Value::of(static_cast<std::int64_t>(info.size)),
                 Value::of(octetLength(info)), isNumber ? Value::of(info.digits) : Value::null(),
                 isNumber ? Value::of(10) : Value::null(), Value::of(notNull ? SQL_NO_NULLS : SQL_NULLABLE),
                 Value::null(), c[4], Value::of(info.sqlType), Value::null(),
                 isText ? Value::of(octetLength(info)) : Value::null(), Value::of(c[0].integer + 1),
                 Value::text(notNull ? "NO" : "YES")});
        }
    }
    return r;
}

// The key columns in key order.
std::vector<std::string> primaryKey(sqlite3* db, const std::string& table) {
    std::vector<std::pair<std::int64_t, std::string>> key;
    for (const Row& c : query(db, "PRAGMA table_info(" + quoteIdentifier(table) + ")"))
        if (c[5].integer > 0)
            key.emplace_back(c[5].integer, c[1].bytes);
    std::sort(key.begin(), key.end());
    std::vector<std::string> out;
    for (auto& [seq, name] : key)
        out.push_back(name);
    return out;
}

ResultSet primaryKeysResult(sqlite3* db, const std::optional<std::string>& table) {
    ResultSet r = withColumns({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME", SQL_NO_NULLS),
                               text("COLUMN_NAME", SQL_NO_NULLS), small("KEY_SEQ", SQL_NO_NULLS), text("PK_NAME")});
    // Only a null pointer is an error. A name that fits no table, the empty one included, gives an
    // empty result below.
    if (!table)
        throw OdbcError("HY009", "Invalid use of null pointer: SQLPrimaryKeys needs a table name.", SQLITE_MISUSE);
    auto stored = findTable(db, *table);
    if (!stored)
        return r;
    short seq = 0;
    // primaryKey returns the names in key order, so counting up from 1 gives KEY_SEQ. The fixed
    // name "PrimaryKey" is the one statisticsResult gives the key's index, so a caller can match
    // the two results; change them together.
    for (const auto& column : primaryKey(db, *stored))
        r.rows.push_back({Value::null(), Value::null(), Value::text(*stored), Value::text(column), Value::of(++seq),
                          Value::text("PrimaryKey")});
    return r;
}

ResultSet statisticsResult(sqlite3* db, const std::optional<std::string>& table, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved) {
    ResultSet r = withColumns(
        {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME", SQL_NO_NULLS), small("NON_UNIQUE"),
         text("INDEX_QUALIFIER"), text("INDEX_NAME"), small("TYPE", SQL_NO_NULLS), small("ORDINAL_POSITION"),
         text("COLUMN_NAME"), text("ASC_OR_DESC"), integer("CARDINALITY"), integer("PAGES"), text("FILTER_CONDITION")});
    if (!table)
        throw OdbcError("HY009", "Invalid use of null pointer: SQLStatistics needs a table name.", SQLITE_MISUSE);
    auto stored = findTable(db, *table);
    if (!stored)
        return r;
    Value cardinality = Value::null();
    // Counting reads through the table or one of its indexes, so it's done only when the caller
    // insists on an exact figure. With SQL_QUICK the cardinality stays null. count(*) gives one
    // row with one value, also for an empty table.
    if (reserved == SQL_ENSURE)
        cardinality = query(db, "SELECT count(*) FROM " + quoteIdentifier(*stored)).at(0).at(0);
    // The row about the table itself. It comes first and is there whatever the unique option says;
    // the fields that describe an index are null in it.
    r.rows.push_back({Value::null(), Value::null(), Value::text(*stored), Value::null(), Value::null(), Value::null(),
                      Value::of(SQL_TABLE_STAT), Value::null(), Value::null(), Value::null(), cardinality,
                      Value::null(), Value::null()});
    // The sort key (non-unique flag, upper-case name, position in the index) and the finished row.
    // The rows are collected here first because index_list doesn't give them in the order that
    // ODBC wants.
    std::vector<std::tuple<bool, std::string, std::int64_t, Row>> sorted;
    int uniqueCount = 0;
    for (const Row& index : query(db, "PRAGMA index_list(" + quoteIdentifier(*stored) + ")")) {
        // index_list gives seq, name, unique, origin and partial. The origin is "pk" for the
        // primary key, "u" for a UNIQUE constraint and "c" for CREATE INDEX.
        bool isUnique = index[2].integer != 0;
        if (unique == SQL_INDEX_UNIQUE && !isUnique)
            continue;
        const std::string& origin = index[3].bytes;
        std::string name = origin == "pk"  ? std::string("PrimaryKey")
                           : origin == "u" ? "Unique" + std::to_string(++uniqueCount)
                                           : accessIndexName(*stored, index[1].bytes);
        // index_xinfo gives seqno, cid, name, desc, coll and key. seqno starts at 0, hence the + 1
        // for ORDINAL_POSITION, and key is 0 for columns that are only carried along in the index.
        for (const Row& c : query(db, "PRAGMA index_xinfo(" + quoteIdentifier(index[1].bytes) + ")")) {
            if (c[5].integer == 0 || c[2].type == Value::Type::Null)
                continue; // the row id that every index ends with
            Row row{Value::null(),
                    Value::null(),
                    Value::text(*stored),
                    Value::of(isUnique ? SQL_FALSE : SQL_TRUE),
                    Value::null(),
                    Value::text(name),
                    Value::of(SQL_INDEX_OTHER),
                    Value::of(c[0].integer + 1),
                    Value::text(c[2].bytes),
                    Value::text(c[3].integer ? "D" : "A"),
                    Value::null(),
                    Value::null(),
                    Value::null()};
            // The flag is negated because false sorts before true: unique indexes get false and
            // come first. The position as third part keeps the columns of one index in their
            // order.
            sorted.emplace_back(!isUnique, asciiUpper(name), c[0].integer, std::move(row));
        }
    }
    // Compares the first three parts only; the row itself is just carried along.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    for (auto& entry : sorted)
        r.rows.push_back(std::move(std::get<3>(entry)));
    return r;
}

ResultSet typeInfoResult(SQLSMALLINT wanted) {
    ResultSet r = withColumns(
        {text("TYPE_NAME", SQL_NO_NULLS), small("DATA_TYPE", SQL_NO_NULLS), integer("COLUMN_SIZE"),
         text("LITERAL_PREFIX"), text("LITERAL_SUFFIX"), text("CREATE_PARAMS"), small("NULLABLE", SQL_NO_NULLS),
         small("CASE_SENSITIVE", SQL_NO_NULLS), small("SEARCHABLE", SQL_NO_NULLS), small("UNSIGNED_ATTRIBUTE"),
         small("FIXED_PREC_SCALE", SQL_NO_NULLS), small("AUTO_UNIQUE_VALUE"), text("LOCAL_TYPE_NAME"),
         small("MINIMUM_SCALE"), small("MAXIMUM_SCALE"), small("SQL_DATA_TYPE", SQL_NO_NULLS),
         small("SQL_DATETIME_SUB"), integer("NUM_PREC_RADIX"), small("INTERVAL_PRECISION")});
    // The facts that differ between the types; the rest of each row is derived from them or fixed.
    // text decides whether literals are quoted, params fills CREATE_PARAMS, and isUnsigned is
    // reported for numbers only.
    struct Type {
        const char* name;
        SQLSMALLINT type;
        std::int64_t size;
        bool text;
        const char* params;
        bool isUnsigned;
    };
    // Ordered by DATA_TYPE, as ODBC asks.
    static const Type types[] = {
        {"LONGCHAR", SQL_LONGVARCHAR, 1073741823, true, nullptr, false},
        {"LONGBINARY", SQL_LONGVARBINARY, 1073741823, false, nullptr, false},
        {"BIT", SQL_BIT, 1, false, nullptr, false},
        {"BYTE", SQL_TINYINT, 3, false, nullptr, true},
        {"VARCHAR", SQL_VARCHAR, 255, true, "max length", false},
        {"INTEGER", SQL_INTEGER, 10, false, nullptr, false},
        {"SMALLINT", SQL_SMALLINT, 5, false, nullptr, false},
        {"REAL", SQL_REAL, 7, false, nullptr, false},
        {"DOUBLE", SQL_DOUBLE, 15, false, nullptr, false},
    };
    for (const Type& t : types) {
        // A type that isn't in the list leaves the result without rows, which is how ODBC reports
        // a type that the data source doesn't have.
        if (wanted != SQL_ALL_TYPES && wanted != t.type)
            continue;
        bool number = !t.text && t.type != SQL_LONGVARBINARY;
        // The 19 values follow the columns above. The quote as literal prefix and suffix tells a
        // client how to write a text constant, and SQL_PRED_CHAR says that the two long types can
        // be searched with LIKE only.
        r.rows.push_back(
            {Value::text(t.name), Value::of(t.type), Value::of(t.size), t.text ? Value::text("'") : Value::null(),
             t.text ? Value::text("'") : Value::null(), t.params ? Value::text(t.params) : Value::null(),
             Value::of(SQL_NULLABLE), Value::of(SQL_FALSE),
             Value::of(t.type == SQL_LONGVARCHAR || t.type == SQL_LONGVARBINARY ? SQL_PRED_CHAR : SQL_SEARCHABLE),
             number ? Value::of(t.isUnsigned ? SQL_TRUE : SQL_FALSE) : Value::null(), Value::of(SQL_FALSE),
             number ? Value::of(SQL_FALSE) : Value::null(), Value::text(t.name), number ? Value::of(0) : Value::null(),
             number ? Value::of(0) : Value::null(), Value::of(t.type), Value::null(),
             number ? Value::of(10) : Value::null(), Value::null()});
    }
    return r;
}

ResultSet specialColumnsResult(sqlite3* db, SQLUSMALLINT identifier, const std::optional<std::string>& table) {
    ResultSet r = withColumns({small("SCOPE"), text("COLUMN_NAME", SQL_NO_NULLS), small("DATA_TYPE", SQL_NO_NULLS),
                               text("TYPE_NAME", SQL_NO_NULLS), integer("COLUMN_SIZE"), integer("BUFFER_LENGTH"),
                               small("DECIMAL_DIGITS"), small("PSEUDO_COLUMN")});
    // Of the two kinds of request only SQL_BEST_ROWID has an answer here, the primary key.
    // SQL_ROWVER, which asks for columns that change with each update of the row, gets no rows.
    if (identifier != SQL_BEST_ROWID || !table)
        return r;
    auto stored = findTable(db, *table);
    if (!stored)
        return r;
    std::vector<std::string> key = primaryKey(db, *stored);
    for (const Row& c : query(db, "PRAGMA table_info(" + quoteIdentifier(*stored) + ")")) {
        // The key serves only as a filter, so the rows come in table order, not in key order. Both
        // lists take their names from table_info, so the exact comparison holds. A table without a
        // primary key yields no rows.
        if (std::find(key.begin(), key.end(), c[1].bytes) == key.end())
            continue;
        ColumnInfo info = describeDeclaredType(c[2].bytes);
        r.rows.push_back({Value::of(SQL_SCOPE_SESSION), Value::text(c[1].bytes), Value::of(info.sqlType),
                          Value::text(info.typeName), Value::of(static_cast<std::int64_t>(info.size)),
                          Value::of(octetLength(info)), Value::null(), Value::of(SQL_PC_NOT_PSEUDO)});
    }
    return r;
}

template <class F>
SQLRETURN catalogEntry(SQLHSTMT hstmt, F&& build) {
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        // The state checks come before any work: while a statement waits for its data at
        // execution, or still has an open cursor, a catalogue call must not replace its result.
        if (s.needData)
            throw OdbcError("HY010", "Function sequence error: data at execution is pending.", SQLITE_MISUSE);
        if (s.cursorOpen)
            throw OdbcError("24000", "Invalid cursor state: close the cursor first.", SQLITE_MISUSE);
        // build finishes before setResult is called, so when it throws, the statement's result
        // hasn't been touched.
        setResult(s, build(databaseOf(s)));
        return SQL_SUCCESS;
    });
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                       SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
                                       SQLSMALLINT typeLength) {
    // The arguments are converted inside the lambda, that is after the state checks of
    // catalogEntry: a call with both an open cursor and a bad length fails with 24000, not HY090.
    return catalogEntry(hstmt, [&](sqlite3* db) {
        return tablesResult(db, argument(catalog, catalogLength), argument(schema, schemaLength),
                            argument(table, tableLength), argument(type, typeLength));
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                        SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                        SQLCHAR* column, SQLSMALLINT columnLength) {
    return catalogEntry(hstmt, [&](sqlite3* db) {
        // Called only for its length check; the text is dropped, as it is for the schema. The same
        // two calls stand in the functions below.
        argument(catalog, catalogLength);
        argument(schema, schemaLength);
        return columnsResult(db, argument(table, tableLength), argument(column, columnLength));
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                            SQLSMALLINT tableLength) {
    return catalogEntry(hstmt, [&](sqlite3* db) {
        argument(catalog, catalogLength);
        argument(schema, schemaLength);
        return primaryKeysResult(db, argument(table, tableLength));
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                           SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                           SQLUSMALLINT unique, SQLUSMALLINT reserved) {
    return catalogEntry(hstmt, [&](sqlite3* db) {
        // Both options are checked before the text arguments, so a wrong option is reported ahead
        // of a bad length. Past this point statisticsResult can take anything but SQL_INDEX_UNIQUE
        // as "all" and anything but SQL_ENSURE as "quick".
        if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL)
            throw OdbcError("HY100", "Uniqueness option type out of range.", SQLITE_MISUSE);
        if (reserved != SQL_ENSURE && reserved != SQL_QUICK)
            throw OdbcError("HY101", "Accuracy option type out of range.", SQLITE_MISUSE);
        argument(catalog, catalogLength);
        argument(schema, schemaLength);
        return statisticsResult(db, argument(table, tableLength), unique, reserved);
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT type) {
    // The types are a fixed list, so the database is not queried, but the call goes through
    // catalogEntry and needs the statement in the same state as the others.
    return catalogEntry(hstmt, [&](sqlite3*) { return typeInfoResult(type); });
}

QDB_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT identifier, SQLCHAR* catalog,
                                               SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength,
                                               SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT /*scope*/,
                                               SQLUSMALLINT /*nullable*/) {
    return catalogEntry(hstmt, [&](sqlite3* db) {
        argument(catalog, catalogLength);
        argument(schema, schemaLength);
        return specialColumnsResult(db, identifier, argument(table, tableLength));
    });
}

// The key database keeps no foreign keys and no stored queries: empty results.
QDB_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                            SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                            SQLSMALLINT) {
    // An empty result still describes its columns, so a client can bind and fetch as usual and
    // just finds no rows.
    return catalogEntry(hstmt, [&](sqlite3*) {
        return withColumns({text("PKTABLE_CAT"), text("PKTABLE_SCHEM"), text("PKTABLE_NAME"), text("PKCOLUMN_NAME"),
                            text("FKTABLE_CAT"), text("FKTABLE_SCHEM"), text("FKTABLE_NAME"), text("FKCOLUMN_NAME"),
                            small("KEY_SEQ"), small("UPDATE_RULE"), small("DELETE_RULE"), text("FK_NAME"),
                            text("PK_NAME"), small("DEFERRABILITY")});
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT) {
    return catalogEntry(hstmt, [&](sqlite3*) {
        return withColumns({text("PROCEDURE_CAT"), text("PROCEDURE_SCHEM"), text("PROCEDURE_NAME"),
                            integer("NUM_INPUT_PARAMS"), integer("NUM_OUTPUT_PARAMS"), integer("NUM_RESULT_SETS"),
                            text("REMARKS"), small("PROCEDURE_TYPE")});
    });
}
