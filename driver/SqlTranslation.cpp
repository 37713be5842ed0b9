/*
 * Turns one SQL statement in Access's dialect into text that SQLite can run. INSERT, UPDATE,
 * DELETE and a SELECT without TOP are recognised by their leading words and returned as they came;
 * other text is cut into tokens and walked by a recursive set of functions sharing one Parser
 * cursor, which only moves forward. CREATE TABLE and CREATE INDEX are rebuilt from the parsed
 * pieces, so a form the walk does not know ends in an error and never reaches SQLite. The names
 * given to the generated CHECK constraints and indexes are a format of their own, which
 * explainCheckConstraint and accessIndexName read back; writer and reader must change together.
 */
#include "driver/SqlTranslation.h"

#include "driver/Diagnostics.h"
#include "driver/Utf8.h"

#include <cstdint>
#include <sqlite3.h>
#include <vector>

namespace qdb::driver {

namespace {

// One lexical unit. begin and end are byte offsets into the statement, end being one past the last
// byte, so passThroughSelect can cut the original text around a token.
struct Token {
    // Word is unquoted and may be a keyword; Name was quoted and can never be one. That lets
    // [Primary] be a field name where a bare Primary would start a constraint.
    enum Kind { Word, Name, String, Number, Symbol, Parameter } kind;
    std::string text; // a Name without its quotes, the rest as written
    size_t begin;
    size_t end;
};

// Bytes from 0x80 up count as letters, so the UTF-8 sequences of an accented letter stay within
// one word without being decoded. The parameter must be unsigned: as a signed char those bytes
// would be negative and fail the test.
bool isWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isWordChar(unsigned char c) { return isWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns the error instead of throwing it, so that each caller writes the throw and the end of
// the path stays visible there.
OdbcError syntaxError(const std::string& what) { return OdbcError("42000", what, SQLITE_ERROR); }

// Blanks and comments yield no token. An unclosed comment, string or quoted name throws here,
// before any parsing starts.
std::vector<Token> tokenize(const std::string& sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        unsigned char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string::npos)
                i = n;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t close = sql.find("*/", i + 2);
            if (close == std::string::npos)
                throw syntaxError("Unterminated comment in SQL statement.");
            i = close + 2;
        } else if (isWordStart(c)) {
            size_t b = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
            tokens.push_back({Token::Word, sql.substr(b, i - b), b, i});
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(sql[i + 1]))) {
            size_t b = i;
            while (i < n && (isDigit(sql[i]) || sql[i] == '.'))
                ++i;
            // The exponent belongs to the number: 1.5e-3 is one token, not a number, a word and
            // another number.
            if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
                ++i;
                if (i < n && (sql[i] == '+' || sql[i] == '-'))
                    ++i;
                while (i < n && isDigit(sql[i]))
                    ++i;
            }
            tokens.push_back({Token::Number, sql.substr(b, i - b), b, i});
        } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
            // The three name quotes and the string quote share this loop; just the bracket closes
            // with a different character than it opens with.
            char close = c == '[' ? ']' : static_cast<char>(c);
            size_t b = i++;
            std::string text;
            bool closed = false;
            while (i < n) {
                if (sql[i] == close) {
                    // A doubled quote stands for one quote inside the text: "a""b" gives the name
                    // a"b. Brackets have no such rule, so the first ] ends the name.
                    if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += sql[i++];
            }
            if (!closed)
                throw syntaxError(c == '\'' ? "Unterminated string in SQL statement."
                                            : "Unterminated name in SQL statement.");
            // A string keeps its source form, quotes and doubling included, so literal() can copy
            // it straight into the new statement. A name loses its quotes, because quoteIdentifier
            // adds them again on output.
            if (c == '\'')
                tokens.push_back({Token::String, sql.substr(b, i - b), b, i});
            else
                tokens.push_back({Token::Name, text, b, i});
        } else if (c == '?') {
            tokens.push_back({Token::Parameter, "?", i, i + 1});
            ++i;
        } else {
            size_t len = 1;
            static const char* pairs[] = {"<=", ">=", "<>", "!=", "||", "=="};
            // Two-character operators are tried at each symbol so that <= is not split into < and
            // =. At the last byte the comparison sees one character and cannot match, leaving len
            // at 1.
            for (const char* p : pairs)
                if (sql.compare(i, 2, p) == 0)
                    len = 2;
            tokens.push_back({Token::Symbol, sql.substr(i, len), i, i + len});
            i += len;
        }
    }
    return tokens;
}

// A cursor over the tokens of one statement.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool atEnd() const { return pos_ >= tokens_.size(); }
    // Null beyond the last token, so look-ahead needs no bounds check of its own. Pointers and
    // references to tokens stay valid as long as the Parser, whose vector does not change after
    // construction.
    const Token* peek(size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    // Matches regardless of case, and just for an unquoted token; the cursor stays where it is.
    bool isWord(const char* word, size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t && t->kind == Token::Word && equalsIgnoreCase(t->text, word);
    }
    bool isSymbol(const char* symbol) const {
        const Token* t = peek();
        return t && t->kind == Token::Symbol && t->text == symbol;
    }
    bool acceptWord(const char* word) {
        if (!isWord(word))
            return false;
        ++pos_;
        return true;
    }
    bool acceptSymbol(const char* symbol) {
        if (!isSymbol(symbol))
            return false;
        ++pos_;
        return true;
    }
    void expectWord(const char* word, const char* context) {
        if (!acceptWord(word))
            throw syntaxError(std::string("Syntax error in ") + context + ": " + word + " expected.");
    }
    void expectSymbol(const char* symbol, const char* context) {
        if (!acceptSymbol(symbol))
            throw syntaxError(std::string("Syntax error in ") + context + ": \"" + symbol + "\" expected.");
    }
    // Accepts a bare word even if it is a keyword elsewhere, so callers must test for the keywords
    // they care about first. An empty name such as [] is refused.
    std::string name(const char* context) {
        const Token* t = peek();
        if (!t || (t->kind != Token::Word && t->kind != Token::Name) || t->text.empty())
            throw syntaxError(std::string("Syntax error in ") + context + ": a name expected.");
        ++pos_;
        return t->text;
    }
    const Token& next(const char* context) {
        if (atEnd())
            throw syntaxError(std::string("Syntax error in ") + context + ": the statement ends too early.");
        return tokens_[pos_++];
    }
    // Access takes one statement, optionally closed by ";".
    void expectEnd() {
        // The result is ignored because the semicolon is optional. One is taken at most: a second
        // one, or another statement after it, is an error.
        acceptSymbol(";");
        if (!atEnd())
            throw syntaxError("Characters found after end of SQL statement.");
    }
    size_t position() const { return pos_; }

private:
    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// What a field type becomes in SQLite, together with the limits that appendChecks turns into
// constraints.
struct ColumnType {
    std::string declared; // the SQLite column type
    enum Check { Text, Integer, Real, Blob } check;
    // For Text the greatest length in characters, 0 meaning no limit; for Integer the smallest
    // value allowed. Real and Blob leave it unused.
    long long widthOrMin = 0;
    long long max = 0;
};

// Reads a type name and its optional size from the cursor. TEXT(40) gives VARCHAR(40) with a limit
// of 40, and TEXT alone gives 255.
ColumnType columnType(Parser& p, const std::string& column) {
    std::string type = asciiUpper(p.name("field definition"));
    std::optional<long long> size;
    if (p.acceptSymbol("(")) {
        const Token& t = p.next("field definition");
        // A number token may hold a point or an exponent, so the digits are checked again. At most
        // nine of them keeps std::stoll from going out of range.
        if (t.kind != Token::Number || t.text.find_first_not_of("0123456789") != std::string::npos || t.text.size() > 9)
            throw syntaxError("Syntax error in field definition of " + column + ": a size expected.");
        size = std::stoll(t.text);
        // A second figure, as in (10,2), is read and dropped.
        if (p.acceptSymbol(","))
            p.next("field definition");
        p.expectSymbol(")", "field definition");
    }
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (type == n)
                return true;
        return false;
    };
    if (is({"TEXT", "CHAR", "CHARACTER", "VARCHAR", "STRING", "ALPHANUMERIC", "NCHAR", "NVARCHAR"})) {
        long long width = size.value_or(255);
        if (width < 1 || width > 255)
            throw syntaxError("Size of field " + column + " must be between 1 and 255.");
        return {"VARCHAR(" + std::to_string(width) + ")", ColumnType::Text, width};
    }
    // Text types have returned by now, so a size on any of the types below, MEMO included, is
    // refused instead of being silently ignored.
    if (size)
        throw syntaxError("Field " + column + " of type " + type + " takes no size.");
    if (is({"MEMO", "LONGTEXT", "LONGCHAR", "NOTE", "NTEXT"}))
        return {"LONGTEXT", ColumnType::Text, 0};
    if (is({"BYTE", "TINYINT", "INTEGER1"}))
        return {"TINYINT", ColumnType::Integer, 0, 255};
    if (is({"SHORT", "SMALLINT", "INTEGER2"}))
        return {"SMALLINT", ColumnType::Integer, -32768, 32767};
    // "INT", not "INTEGER": SQLite would make an INTEGER PRIMARY KEY the row id.
    if (is({"LONG", "INT", "INTEGER", "INTEGER4"}))
        return {"INT", ColumnType::Integer, INT32_MIN, INT32_MAX};
    if (is({"DOUBLE", "FLOAT", "FLOAT8", "NUMBER"}))
        return {"DOUBLE", ColumnType::Real};
    if (is({"REAL", "SINGLE", "FLOAT4", "IEEESINGLE"}))
        return {"REAL", ColumnType::Real};
    // The range runs from -1 because Access stores True as -1, while other programs write 1.
    if (is({"BIT", "YESNO", "LOGICAL", "LOGICAL1", "BOOLEAN"}))
        return {"BIT", ColumnType::Integer, -1, 1};
    if (is({"LONGBINARY", "OLEOBJECT", "GENERAL", "IMAGE"}))
        return {"LONGBINARY", ColumnType::Blob};
    throw syntaxError("Field type " + type + " of " + column + " is not supported by the key database.");
}

// The checks that make SQLite refuse what Access refuses; their names tell
// which SQLSTATE the refusal is (see explainCheckConstraint).
void appendChecks(std::vector<std::string>& checks, const std::string& column, const ColumnType& type) {
    // SQLite column types do not restrict what is stored, hence the typeof tests: the text 'abc'
    // in a SMALLINT field would otherwise be kept as text. A null passes all of these checks,
    // since typeof lists it and a comparison with null does not fail a CHECK. NOT NULL is left to
    // the field's own definition.
    std::string q = quoteIdentifier(column);
    auto named = [&](const std::string& name, const std::string& condition) {
        checks.push_back("CONSTRAINT " + quoteIdentifier(name) + " CHECK (" + condition + ")");
    };
    switch (type.check) {
    case ColumnType::Text:
        // The column comes last in each name because it may itself hold a colon. A field Name of
        // TEXT(20) gets qdb:22018:Name and qdb:22001:20:Name.
        named("qdb:22018:" + column, "typeof(" + q + ") IN ('text','null')");
        if (type.widthOrMin > 0)
            named("qdb:22001:" + std::to_string(type.widthOrMin) + ":" + column,
                  "length(" + q + ") <= " + std::to_string(type.widthOrMin));
        break;
    case ColumnType::Integer:
        named("qdb:22018:" + column, "typeof(" + q + ") IN ('integer','null')");
        named("qdb:22003:" + std::to_string(type.widthOrMin) + ":" + std::to_string(type.max) + ":" + column,
              q + " BETWEEN " + std::to_string(type.widthOrMin) + " AND " + std::to_string(type.max));
        break;
    case ColumnType::Real:
        named("qdb:22018:" + column, "typeof(" + q + ") IN ('integer','real','null')");
        break;
    case ColumnType::Blob:
        break;
    }
}

// "(A, B DESC)"; names, when given, gets the fields' names.
std::string columnList(Parser& p, const char* context, bool allowOrder, std::vector<std::string>* names = nullptr) {
    // Output is quoted, while names receives the bare fields for later comparison. Without
    // allowOrder a DESC is not consumed and fails at the closing parenthesis.
    p.expectSymbol("(", context);
    std::string out = "(";
    do {
        if (out.size() > 1)
            out += ", ";
        std::string name = p.name(context);
        out += quoteIdentifier(name);
        if (names)
            names->push_back(name);
        if (allowOrder) {
            if (p.acceptWord("DESC"))
                out += " DESC";
            else if (p.acceptWord("ASC"))
                out += " ASC";
        }
    } while (p.acceptSymbol(","));
    p.expectSymbol(")", context);
    return out + ")";
}

// Only a number with an optional sign, a string or NULL is accepted, so no expression or function
// call gets into the DEFAULT clause.
std::string literal(Parser& p) {
    const Token& t = p.next("DEFAULT");
    if (t.kind == Token::Symbol && (t.text == "-" || t.text == "+")) {
        const Token& number = p.next("DEFAULT");
        if (number.kind != Token::Number)
            throw syntaxError("Syntax error in DEFAULT: a value expected.");
        return t.text + number.text;
    }
    if (t.kind == Token::Number || t.kind == Token::String ||
        (t.kind == Token::Word && equalsIgnoreCase(t.text, "NULL")))
        return t.text;
    throw syntaxError("Syntax error in DEFAULT: a value expected.");
}

// Linear search ignoring case, so Id and ID count as the same field.
bool hasName(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (equalsIgnoreCase(n, name)) // SQLite's rule for names
            return true;
    return false;
}

// Fields, table constraints and checks are collected in separate lists and joined at the end. Name
// TEXT(20) NOT NULL becomes "Name" VARCHAR(20) COLLATE NOCASE NOT NULL, followed after the last
// field by its two CHECK constraints.
Translation translateCreateTable(Parser& p) {
    std::string table = p.name("CREATE TABLE");
    p.expectSymbol("(", "CREATE TABLE");
    std::vector<std::string> columns;
    std::vector<std::string> constraints;
    std::vector<std::string> checks;
    std::vector<std::string> names;           // of the fields
    std::vector<std::string> constraintNames; // the fields the table's constraints name
    do {
        std::string constraintName;
        if (p.acceptWord("CONSTRAINT"))
            constraintName = "CONSTRAINT " + quoteIdentifier(p.name("CONSTRAINT")) + " ";
        // A CONSTRAINT name enters this branch whatever follows it, so that an unsupported kind
        // gets its own message instead of being read as a field.
        if (p.isWord("PRIMARY") || p.isWord("UNIQUE") || !constraintName.empty()) {
            if (p.acceptWord("PRIMARY")) {
                p.expectWord("KEY", "CONSTRAINT");
                constraints.push_back(constraintName + "PRIMARY KEY " +
                                      columnList(p, "PRIMARY KEY", false, &constraintNames));
            } else if (p.acceptWord("UNIQUE")) {
                constraints.push_back(constraintName + "UNIQUE " + columnList(p, "UNIQUE", false, &constraintNames));
            } else {
                throw syntaxError("Syntax error in CONSTRAINT clause: only PRIMARY KEY and UNIQUE are supported.");
            }
            // In a do-while loop continue jumps to the condition, so the comma after a constraint
            // is still consumed.
            continue;
        }
        std::string column = p.name("field definition");
        if (hasName(names, column))
            throw OdbcError("42S21", "The field " + column + " is defined twice.", SQLITE_ERROR);
        names.push_back(column);
        ColumnType type = columnType(p, column);
        std::string definition = quoteIdentifier(column) + " " + type.declared;
        if (type.check == ColumnType::Text)
            definition += " COLLATE NOCASE"; // Access compares and sorts text without regard to case
        // Field options may come in any order; the first token that is none of them ends the
        // field. NULL and WITH COMPRESSION or WITH COMP are accepted but add nothing to the
        // definition.
        for (;;) {
            if (p.acceptWord("NOT")) {
                p.expectWord("NULL", "field definition");
                definition += " NOT NULL";
            } else if (p.acceptWord("NULL")) {
            } else if (p.acceptWord("WITH")) {
                if (!p.acceptWord("COMPRESSION"))
                    p.expectWord("COMP", "field definition");
            } else if (p.acceptWord("DEFAULT")) {
                definition += " DEFAULT " + literal(p);
            } else if (p.isWord("CONSTRAINT") || p.isWord("PRIMARY") || p.isWord("UNIQUE")) {
                std::string name;
                if (p.acceptWord("CONSTRAINT"))
                    name = "CONSTRAINT " + quoteIdentifier(p.name("CONSTRAINT")) + " ";
                if (p.acceptWord("PRIMARY")) {
                    p.expectWord("KEY", "field definition");
                    definition += " " + name + "PRIMARY KEY";
                } else if (p.acceptWord("UNIQUE")) {
                    definition += " " + name + "UNIQUE";
                } else if (p.acceptWord("NOT")) {
                    p.expectWord("NULL", "field definition");
                    definition += " NOT NULL";
                } else {
                    throw syntaxError("Syntax error in CONSTRAINT clause of " + column + ".");
                }
            } else {
                break;
            }
        }
        columns.push_back(definition);
        appendChecks(checks, column, type);
    } while (p.acceptSymbol(","));
    p.expectSymbol(")", "CREATE TABLE");
    p.expectEnd();
    if (columns.empty())
        throw syntaxError("CREATE TABLE " + table + " defines no field.");
    // Checked after the loop because a constraint may stand before the fields it names.
    for (const auto& name : constraintNames)
        if (!hasName(names, name))
            throw OdbcError("42S22", "The field " + name + " does not exist.", SQLITE_ERROR);
    std::string sql = "CREATE TABLE " + quoteIdentifier(table) + " (";
    bool first = true;
    // SQLite's grammar wants all column definitions before the first table constraint, hence this
    // order of the lists.
    for (const auto* list : {&columns, &constraints, &checks})
        for (const auto& item : *list) {
            sql += (first ? "" : ", ") + item;
            first = false;
        }
    return {StatementKind::CreateTable, sql + ")", table};
}

Translation translateCreateIndex(Parser& p, bool unique) {
    std::string index = p.name("CREATE INDEX");
    p.expectWord("ON", "CREATE INDEX");
    std::string table = p.name("CREATE INDEX");
    std::vector<std::string> names;
    std::string columns = columnList(p, "CREATE INDEX", true, &names);
    // Tested before expectEnd so that the message names the unsupported options instead of
    // complaining about extra characters.
    if (p.isWord("WITH"))
        throw syntaxError("CREATE INDEX ... WITH PRIMARY, DISALLOW NULL or IGNORE NULL is not supported by the key "
                          "database.");
    p.expectEnd();
    // SQLite index names are unique across a whole database, Access's only within a table.
    // Prefixing the table lets two tables each have an index of the same name.
    std::string stored = storedIndexName(table, index);
    return {StatementKind::CreateIndex,
            std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + quoteIdentifier(stored) + " ON " +
                quoteIdentifier(table) + " " + columns,
            table, stored, names};
}

// Access's "SELECT TOP n" is SQLite's LIMIT, placed right after the last
// token of the statement: before a closing ";" and any comment after it.
std::string passThroughSelect(const std::string& sql, Parser& p) {
    if (!p.isWord("TOP", 1))
        return sql;
    const Token* count = p.peek(2);
    if (!count || count->kind != Token::Number || count->text.find_first_not_of("0123456789") != std::string::npos)
        throw syntaxError("Syntax error in TOP clause: a whole number expected.");
    // SELECT TOP 5 A FROM T; -- x keeps SELECT, drops TOP 5, and gets LIMIT 5 between T and the
    // semicolon. Appended at the very end, the LIMIT would fall into the comment.
    size_t end = count->end;
    for (size_t ahead = 3; const Token* t = p.peek(ahead); ++ahead) {
        if (t->kind == Token::Symbol && t->text == ";")
            break;
        end = t->end;
    }
    return sql.substr(0, p.peek(1)->begin) + sql.substr(count->end, end - count->end) + " LIMIT " + count->text +
           sql.substr(end);
}

} // namespace

// Doubling the inner quotes keeps a name in one piece whatever it contains: a"b becomes "a""b".
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string storedIndexName(const std::string& table, const std::string& index) { return table + "." + index; }

// Undoes storedIndexName: for table Person, person.ByName gives ByName. An index without the
// table's prefix is returned unchanged.
std::string accessIndexName(const std::string& table, const std::string& stored) {
    if (stored.size() > table.size() && stored[table.size()] == '.' &&
        equalsIgnoreCase(stored.substr(0, table.size()), table))
        return stored.substr(table.size() + 1);
    return stored;
}

// Takes apart a name built by appendChecks. From qdb:22003:0:255:Age come the state 22003, the
// parts 0 and 255, and the column Age. Names in another form give nullopt.
std::optional<CheckMeaning> explainCheckConstraint(const std::string& name) {
    if (name.rfind("qdb:", 0) != 0)
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 4;
    // qdb:22018:COLUMN, qdb:22001:WIDTH:COLUMN, qdb:22003:MIN:MAX:COLUMN; the column may hold ':'.
    std::string state = name.substr(start, 5);
    size_t fields = state == "22001" ? 1 : state == "22003" ? 2 : 0;
    // Skips the five characters of the state and its colon. A shorter name leaves start past the
    // end, which the searches and the test before the column's substr turn into nullopt.
    start += 6;
    for (size_t k = 0; k < fields; ++k) {
        size_t colon = name.find(':', start);
        if (colon == std::string::npos)
            return std::nullopt;
        parts.push_back(name.substr(start, colon - start));
        start = colon + 1;
    }
    if (start > name.size())
        return std::nullopt;
    std::string column = name.substr(start);
    if (state == "22001")
        return CheckMeaning{state, "String data, right truncated: the text for field " + column +
                                       " is longer than its " + parts[0] + " characters; nothing was stored."};
    if (state == "22003")
        return CheckMeaning{state, "Numeric value out of range: field " + column + " takes values from " + parts[0] +
                                       " to " + parts[1] + "; nothing was stored."};
    if (state == "22018")
        return CheckMeaning{state, "Data type mismatch in field " + column + "; nothing was stored."};
    return std::nullopt;
}

namespace {

// The first words of a statement, upper-cased, past blanks and comments: enough
// to tell a statement passed to SQLite as it is without tokenizing all of it.
std::string leadingWord(const std::string& sql, size_t& i) {
    // Advances i past the word it returns, so a second call reads the following word. The result
    // is empty when something other than a word character comes next.
    const size_t n = sql.size();
    for (;;) {
        while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n' || sql[i] == '\f' ||
                         sql[i] == '\v'))
            ++i;
        if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string::npos)
                i = n;
        } else if (sql.compare(i, 2, "/*") == 0) {
            size_t close = sql.find("*/", i + 2);
            i = close == std::string::npos ? n : close + 2;
        } else {
            break;
        }
    }
    size_t b = i;
    while (i < n && isWordChar(static_cast<unsigned char>(sql[i])))
        ++i;
    return asciiUpper(sql.substr(b, i - b));
}

} // namespace

// The entry point. Checks on the raw bytes come first, then the cheap test of the leading words,
// and only then the full tokenizing.
Translation translateStatement(const std::string& sql) {
    if (!isValidUtf8(sql))
        throw OdbcError("22018", "The SQL text is not valid UTF-8.", SQLITE_MISMATCH);
    // SQLite would stop reading at a NUL and run what precedes it alone.
    if (sql.find('\0') != std::string::npos)
        throw syntaxError("Characters found after end of SQL statement: the text holds a NUL character.");
    // The rebuild sends one INSERT per key column: those go to SQLite untouched.
    size_t at = 0;
    std::string first = leadingWord(sql, at);
    if (first == "INSERT")
        return {StatementKind::Insert, sql};
    if (first == "UPDATE")
        return {StatementKind::Update, sql};
    if (first == "DELETE")
        return {StatementKind::Delete, sql};
    // The second call continues behind SELECT, skipping comments, and runs only when the first
    // word is SELECT. A quoted [TOP] yields an empty word, so it is not taken for the clause.
    if (first == "SELECT" && leadingWord(sql, at) != "TOP")
        return {StatementKind::Select, sql};
    Parser p(tokenize(sql));
    // Text of nothing but blanks and comments yields no tokens and ends here.
    if (p.atEnd())
        throw syntaxError("Invalid SQL statement: the statement is empty.");
    if (p.isWord("SELECT"))
        return {StatementKind::Select, passThroughSelect(sql, p)};
    if (p.acceptWord("CREATE")) {
        if (p.acceptWord("TABLE"))
            return translateCreateTable(p);
        bool unique = p.acceptWord("UNIQUE");
        if (p.acceptWord("INDEX"))
            return translateCreateIndex(p, unique);
        throw syntaxError("Syntax error in CREATE statement: only CREATE TABLE and CREATE INDEX are supported.");
    }
    if (p.acceptWord("DROP")) {
        if (p.acceptWord("TABLE")) {
            std::string table = p.name("DROP TABLE");
            p.expectEnd();
            return {StatementKind::DropTable, "DROP TABLE " + quoteIdentifier(table), table};
        }
        if (p.acceptWord("INDEX")) {
            std::string index = p.name("DROP INDEX");
            // ON is mandatory, because the stored index name cannot be formed without the table.
            p.expectWord("ON", "DROP INDEX");
            std::string table = p.name("DROP INDEX");
            p.expectEnd();
            std::string stored = storedIndexName(table, index);
            return {StatementKind::DropIndex, "DROP INDEX " + quoteIdentifier(stored), table, stored};
        }
        throw syntaxError("Syntax error in DROP statement: only DROP TABLE and DROP INDEX are supported.");
    }
    throw syntaxError("Invalid SQL statement; expected 'CREATE', 'DELETE', 'DROP', 'INSERT', 'SELECT', or 'UPDATE'.");
}

} // namespace qdb::driver
