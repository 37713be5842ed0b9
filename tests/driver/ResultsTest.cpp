// What readers use beyond SQLExecDirect: prepared statements with parameters,
// column descriptions, SQLGetData in pieces, bound row arrays, scrolling, and
// the catalogue functions on the key database itself.
#include "tests/driver/DriverTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace qdb::test;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Each test gets a new key database that holds only an empty VENDASPK. The tests and the insert
// helpers run on the same statement, so a helper call replaces whatever that statement had
// prepared.
class Results : public ::testing::Test {
protected:
    // The statement can only be made once the connection is open, so it is built here and not as a
    // plain member. A fatal failure here makes gtest skip the test body, so no test runs against a
    // missing table.
    void SetUp() override {
        ASSERT_TRUE(conn.connect(keyConnectString(newKeyDatabase("db")))) << conn.error();
        statement = std::make_unique<OdbcStmt>(conn);
        ASSERT_EQ(stmt().exec("CREATE TABLE VENDASPK ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  "
                              "SHORT NOT NULL)"),
                  SQL_SUCCESS);
    }
    // Writes to NOTAS, which SetUp does not create: the test must first create it with a number
    // and a text column. The text goes into the SQL literal as it is, so an apostrophe in it would
    // have to be doubled by the caller.
    void insert2(size_t n, const std::string& texto) {
        ASSERT_EQ(stmt().exec("INSERT INTO NOTAS VALUES (" + std::to_string(n) + ", '" + texto + "')"), SQL_SUCCESS)
            << stmt().error();
    }
    // The values are spliced into literals unchanged, so they must not hold a single apostrophe. A
    // failed ASSERT leaves only this helper; the calling test goes on, with the failure recorded.
    void insert(const std::string& tabela, const std::string& campo, short ordem) {
        std::string sql =
            "INSERT INTO VENDASPK VALUES ('" + tabela + "','" + campo + "'," + std::to_string(ordem) + ")";
        ASSERT_EQ(stmt().exec(sql), SQL_SUCCESS) << stmt().error();
    }
    // The declaration order matters: members are destroyed in reverse, so the statement goes
    // first, then its connection, then the environment both depend on.
    OdbcEnv env;
    OdbcConn conn{env};
    std::unique_ptr<OdbcStmt> statement;
    OdbcStmt& stmt() { return *statement; }
};

// Reads up to the terminating zero, so the buffer must have been filled by a call that succeeded.
std::string text(const SQLCHAR* s) { return reinterpret_cast<const char*>(s); }

// UTF-8 to UTF-16, for what SQL_C_WCHAR should give.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    // Expects well-formed UTF-8: the continuation bytes are read without a check against the end
    // of the text.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow: none below 0x80, one below 0xE0,
        // two below 0xF0, otherwise three.
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three extra bytes. For "ç" (C3 A7), C3 gives 3, and the loop makes (3 << 6) | 0x27 =
        // 0xE7.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (cp >= 0x10000) {
            // Code points above the 16-bit range become a surrogate pair. U+1D11E less 0x10000 is
            // 0xD11E; its upper bits give 0xD834 and its low ten bits 0xDD1E.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Puts "|" between values and a newline after each row, so a whole result set compares as one
// string and a mismatch shows every row. An empty result gives an empty string.
std::string joined(const Rows& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "|" : "") + row[i];
        out += "\n";
    }
    return out;
}

} // namespace

// Prepares once and executes several times. The bound buffers are read at each SQLExecute, not at
// binding, so changing the variables is enough to send new values.
TEST_F(Results, PreparedStatementsWithParametersRunAgainWithNewValues) {
    SQLHSTMT h = stmt().handle();
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO VENDASPK VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    SQLNumParams(h, &count);
    EXPECT_EQ(count, 3);
    char tabela[64];
    char16_t campo[64];
    SQLSMALLINT ordem = 0;
    // SQL_NTS makes the driver look for the terminator at each execution, so texts of different
    // lengths need no update here. For the number, any indicator other than SQL_NULL_DATA will do,
    // hence 0.
    SQLLEN tabelaLength = SQL_NTS, campoLength = SQL_NTS, ordemLength = 0;
    ASSERT_EQ(
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela, &tabelaLength),
        SQL_SUCCESS);
    // The column size 50 counts characters, while the buffer length counts bytes: 64 char16_t are
    // 128 bytes.
    ASSERT_EQ(
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, campo, sizeof campo, &campoLength),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &ordem, 0, &ordemLength),
              SQL_SUCCESS);
    // The second row holds an apostrophe and double quotes. As parameter values they need no
    // doubling, unlike in a literal.
    struct Row {
        const char* tabela;
        std::u16string campo;
        SQLSMALLINT ordem;
    } rows[] = {{"Negócios", u"Código", 2}, {"O'Brien", u"\"Aspas\"", 1}};
    for (const auto& r : rows) {
        std::strcpy(tabela, r.tabela);
        // Copies the terminator too, which SQL_NTS relies on. Without the + 1, a shorter second
        // text would keep the tail of the first.
        std::memcpy(campo, r.campo.c_str(), (r.campo.size() + 1) * 2);
        ordem = r.ordem;
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << stmt().error();
        SQLLEN affected = 0;
        SQLRowCount(h, &affected);
        EXPECT_EQ(affected, 1);
    }
    // A parameter that is too long is refused like a literal.
    std::memset(tabela, 'x', 41);
    // Makes 41 characters for a CHAR(40) column, one more than fits. The buffer itself has room
    // for 64 bytes, so it is the column that refuses the value.
    tabela[41] = 0;
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(stmt().state(), "22001");
    // Drops all three bindings, since the next statement has a single parameter.
    SQLFreeStmt(h, SQL_RESET_PARAMS);

    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"SELECT CAMPO FROM VENDASPK WHERE TABELA = ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, tabela, sizeof tabela, &tabelaLength),
        SQL_SUCCESS);
    // The stored text is "Negócios". N and n would match, but Ó and ó are not ASCII letters and
    // stay different, so no row is found. With "negócios" below, only the N differs, and the row
    // is found.
    std::strcpy(tabela, "NEGÓCIOS");
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
    // Access compares text without regard to case (of ASCII letters).
    EXPECT_EQ(stmt().fetchAll(), Rows{});
    // Closes the cursor but keeps the prepared statement and its binding, so SQLExecute can run
    // again. Executing with the cursor still open would be a sequence error.
    SQLFreeStmt(h, SQL_CLOSE);
    std::strcpy(tabela, "negócios");
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
    EXPECT_EQ(stmt().fetchAll(), (Rows{{"Código"}}));
    SQLFreeStmt(h, SQL_CLOSE);
    // The indicator alone makes the parameter NULL, although the buffer still holds "negócios". A
    // comparison with NULL is not true for any row, so the result is empty and not an error.
    tabelaLength = SQL_NULL_DATA;
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
    EXPECT_EQ(stmt().fetchAll(), Rows{});
}

// The order of calls is fixed: SQLExecute asks for data, a first SQLParamData names the parameter,
// SQLPutData sends the pieces, and a second SQLParamData ends the value and runs the insert.
TEST_F(Results, DataAtExecutionArrivesInPieces) {
    SQLHSTMT h = stmt().handle();
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO VENDASPK VALUES (?, 'c', 1)", SQL_NTS), SQL_SUCCESS);
    SQLLEN length = SQL_LEN_DATA_AT_EXEC(0);
    // Not the value to insert: the driver only hands its address back through SQLParamData, so the
    // application knows which parameter is wanted.
    int token = 7;
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, &token, 0, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(h, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &token);
    const char* first = "Neg\xC3"; // a piece may end inside a character
    // The literal is split because "c" is a hex digit: written together, the escape would run on
    // as \xB3c.
    const char* second = "\xB3"
                         "cios";
    // The 4 bytes are "Neg" and C3, the first half of "ó"; the next piece begins with B3. The
    // driver must join the pieces before it converts them, or the character would be damaged.
    ASSERT_EQ(SQLPutData(h, (SQLPOINTER)first, 4), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(h, (SQLPOINTER)second, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(h, &which), SQL_SUCCESS) << stmt().error();
    EXPECT_EQ(stmt().query("SELECT TABELA FROM VENDASPK"), (Rows{{"Negócios"}}));
}

TEST_F(Results, ColumnsAreDescribedBeforeAndAfterExecution) {
    SQLHSTMT h = stmt().handle();
    // Nothing is executed before the columns are described, so names, types and sizes must come
    // from the prepared statement and the table definition.
    ASSERT_EQ(
        SQLPrepare(h, (SQLCHAR*)"SELECT TABELA, ORDEM AS N, count(*) FROM VENDASPK GROUP BY TABELA, ORDEM", SQL_NTS),
        SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(h, &columns), SQL_SUCCESS);
    ASSERT_EQ(columns, 3);
    struct Expected {
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        // CHAR(40) is reported as VARCHAR, and the nullability follows NOT NULL in the table. The
        // alias N replaces the column's own name. The count(*) column is counted but not described
        // here.
        SQLSMALLINT nullable;
    } expected[] = {{"TABELA", SQL_VARCHAR, 40, SQL_NO_NULLS}, {"N", SQL_SMALLINT, 5, SQL_NO_NULLS}};
    for (SQLUSMALLINT c = 1; c <= 2; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(h, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(text(name), expected[c - 1].name);
        EXPECT_EQ(type, expected[c - 1].type);
        EXPECT_EQ(size, expected[c - 1].size);
        EXPECT_EQ(nullable, expected[c - 1].nullable);
    }
    SQLCHAR attribute[64];
    SQLSMALLINT length = 0;
    SQLLEN number = 0;
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_BASE_TABLE_NAME, attribute, sizeof attribute, &length, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(text(attribute), "VENDASPK");
    // The second column is called N in the result, but the base name must still lead back to ORDEM
    // in the table.
    EXPECT_EQ(SQLColAttribute(h, 2, SQL_DESC_BASE_COLUMN_NAME, attribute, sizeof attribute, &length, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(text(attribute), "ORDEM");
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_TYPE_NAME, attribute, sizeof attribute, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(text(attribute), "VARCHAR");
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 40);
    // The count belongs to the whole result, so the column number is ignored and 0 is allowed.
    // Column 4 below lies past the three columns and is an invalid descriptor index.
    EXPECT_EQ(SQLColAttribute(h, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(SQLColAttribute(h, 4, SQL_DESC_NAME, attribute, sizeof attribute, &length, nullptr), SQL_ERROR);
    EXPECT_EQ(stmt().state(), "07009");

    // Runs on the same statement as h, so the prepared SELECT is gone from here on.
    insert("T", "C", 1);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT count(*) AS total FROM VENDASPK", SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(h, 1, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(text(name), "total");
    EXPECT_EQ(type, SQL_INTEGER);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(h, &rows), SQL_SUCCESS);
    // For a SELECT, -1 says that the number of rows is not known; it is not an error.
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);
}

TEST_F(Results, LongTextComesInPiecesWithoutLosingACharacter) {
    ASSERT_EQ(stmt().exec("CREATE TABLE NOTAS (TEXTO MEMO)"), SQL_SUCCESS);
    std::string longText;
    // Every third part is the 12-character O'Brien text, the others are "ação " with 5 characters
    // in 7 bytes. That makes 40 * 12 + 80 * 7 = 1040 bytes in UTF-8, far more than one buffer.
    for (int i = 0; i < 120; ++i)
        longText += i % 3 ? "ação " : "O'Brien \"x\" ";
    ASSERT_EQ(stmt().exec("INSERT INTO NOTAS VALUES ('" + std::string("") +
                          [&] {
                              // Doubles the apostrophes for the SQL literal only; longText keeps
                              // the single ones, as that is what must come back.
                              std::string quoted;
                              for (char c : longText)
                                  quoted += c == '\'' ? std::string("''") : std::string(1, c);
                              return quoted;
                          }() +
                          "')"),
              SQL_SUCCESS)
        << stmt().error();
    SQLHSTMT h = stmt().handle();
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        SCOPED_TRACE(cType);
        ASSERT_EQ(stmt().exec("SELECT TEXTO FROM NOTAS"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
        std::string narrow;
        std::u16string wide;
        char buffer[16];
        SQLLEN indicator = 0;
        SQLRETURN rc;
        int pieces = 0;
        while ((rc = SQLGetData(h, 1, cType, buffer, sizeof buffer, &indicator)) == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(stmt().state(), "01004");
            // The indicator gives the bytes left before this call, so a piece that did not fit
            // must report more than 13. SQL_NO_TOTAL is negative and would fail here.
            ASSERT_GT(indicator, static_cast<SQLLEN>(sizeof buffer) - 3);
            // Each piece ends with a terminator, so it can be appended as a C string. The bytes
            // after it may be left from an earlier piece.
            if (cType == SQL_C_CHAR)
                narrow += buffer;
            else
                wide += reinterpret_cast<char16_t*>(buffer);
            ++pieces;
        }
        // The loop ends with the call that returned the last piece, which is still in the buffer
        // and is added below.
        ASSERT_EQ(rc, SQL_SUCCESS);
        if (cType == SQL_C_CHAR) {
            narrow += buffer;
            EXPECT_EQ(narrow, longText);
        } else {
            wide += reinterpret_cast<char16_t*>(buffer);
            // Counts UTF-16 units: 40 * 12 + 80 * 5 = 880.
            EXPECT_EQ(wide.size(), 120u / 3 * 12 + 120u * 2 / 3 * 5);
        }
        // A 16-byte buffer takes at most 15 bytes of narrow text or 7 wide units a call, so 1040
        // bytes or 880 units need well over 50 calls.
        EXPECT_GT(pieces, 50);
        // Once the value has been delivered in full, another call must report no data and not
        // start again, or a loop that reads until SQL_NO_DATA would not end.
        EXPECT_EQ(SQLGetData(h, 1, cType, buffer, sizeof buffer, &indicator), SQL_NO_DATA);
    }
}

TEST_F(Results, BoundRowArraysAndScrolling) {
    for (short i = 1; i <= 5; ++i)
        insert("T" + std::to_string(i), "C", i);
    // A statement that has run nothing yet: a cursor type is set before preparing.
    OdbcStmt fresh(conn);
    SQLHSTMT h = fresh.handle();
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    // Every fetch fills two rows at once, so each bound column below needs an array of two values
    // and two lengths.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[2];
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    // 40 characters and the terminator. The buffer length given to SQLBindCol is that of one
    // element, as it is also the step from one row to the next.
    char tabela[2][41];
    SQLLEN tabelaLength[2];
    SQLINTEGER ordem[2];
    SQLLEN ordemLength[2];
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT TABELA, ORDEM FROM VENDASPK ORDER BY ORDEM", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_CHAR, tabela, sizeof tabela[0], tabelaLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_SLONG, ordem, 0, ordemLength), SQL_SUCCESS);
    // Reads only the rows the last fetch returned: after a partial rowset, the rest of the arrays
    // is not part of the result.
    auto rowset = [&] {
        std::string out;
        for (SQLULEN i = 0; i < fetched; ++i)
            out += std::string(tabela[i]) + "=" + std::to_string(ordem[i]) + " ";
        return out;
    };
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(rowset(), "T1=1 T2=2 ");
    // The last rowset is a full one: with 5 rows and a size of 2 it starts at row 4, not at row 5.
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(rowset(), "T4=4 T5=5 ");
    // Starting at row 5 leaves one row for a rowset of two, so the second status must say that
    // there is no row.
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS);
    EXPECT_EQ(rowset(), "T5=5 ");
    EXPECT_EQ(status[1], SQL_ROW_NOROW);
    EXPECT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    // After running off the end, a static cursor can still go back to the start.
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(rowset(), "T1=1 T2=2 ");
    SQLCloseCursor(h);

    // A forward-only cursor fetches forward only.
    OdbcStmt forward(conn);
    // No cursor type is set on this statement, so it has the forward-only default, and a jump to
    // the end is refused as a fetch type out of range.
    ASSERT_EQ(SQLExecDirect(forward.handle(), (SQLCHAR*)"SELECT TABELA, ORDEM FROM VENDASPK", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(forward.handle(), SQL_FETCH_LAST, 0), SQL_ERROR);
    EXPECT_EQ(forward.state(), "HY106");
}

TEST_F(Results, UpdatesCountTheirRowsAndNoRowIsNoData) {
    insert("A", "C", 1);
    insert("A", "D", 2);
    SQLHSTMT h = stmt().handle();
    // The lower-case 'a' also finds the rows stored with 'A', so both are counted.
    ASSERT_EQ(stmt().exec("UPDATE VENDASPK SET CAMPO = 'E' WHERE TABELA = 'a'"), SQL_SUCCESS);
    SQLLEN rows = 0;
    SQLRowCount(h, &rows);
    EXPECT_EQ(rows, 2);
    // A DELETE that finds no row is not an error: ODBC 3 reports it as SQL_NO_DATA.
    EXPECT_EQ(stmt().exec("DELETE FROM VENDASPK WHERE TABELA = 'nada'"), SQL_NO_DATA);
    // 40000 is above 32767, the largest SHORT. The query below shows that the refused update left
    // both rows as they were.
    EXPECT_EQ(stmt().exec("UPDATE VENDASPK SET ORDEM = 40000"), SQL_ERROR);
    EXPECT_EQ(stmt().state(), "22003");
    EXPECT_EQ(stmt().query("SELECT ORDEM FROM VENDASPK ORDER BY ORDEM"), (Rows{{"1"}, {"2"}}));
}

// A value given as a whole number of each C type: a fraction dropped says so
// (01S07 with SQL_SUCCESS_WITH_INFO), a value the type cannot hold is refused.
TEST_F(Results, WholeNumbersOfEveryCTypeTellADroppedFraction) {
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        const char* value;
        SQLRETURN rc;
        const char* state;
        // Compared only when the conversion succeeds; the 0 in the refused cases is a filler.
        long long got;
    };
    // Fractions are cut toward zero, not rounded down: -2.5 gives -2 and -1.5 gives -1. The
    // refused values lie outside their type, such as 256 for an unsigned byte or -1 for the
    // unsigned types.
    const Case cases[] = {
        {"SHORT 2.5", SQL_C_SSHORT, "2.5", SQL_SUCCESS_WITH_INFO, "01S07", 2},
        {"USHORT 2.5", SQL_C_USHORT, "2.5", SQL_SUCCESS_WITH_INFO, "01S07", 2},
        {"LONG -2.5", SQL_C_SLONG, "-2.5", SQL_SUCCESS_WITH_INFO, "01S07", -2},
        {"ULONG 7.75", SQL_C_ULONG, "7.75", SQL_SUCCESS_WITH_INFO, "01S07", 7},
        {"SBIGINT 2.5", SQL_C_SBIGINT, "2.5", SQL_SUCCESS_WITH_INFO, "01S07", 2},
        {"UBIGINT 2.5", SQL_C_UBIGINT, "2.5", SQL_SUCCESS_WITH_INFO, "01S07", 2},
        {"TINYINT -1.5", SQL_C_STINYINT, "-1.5", SQL_SUCCESS_WITH_INFO, "01S07", -1},
        {"UTINYINT 9.5", SQL_C_UTINYINT, "9.5", SQL_SUCCESS_WITH_INFO, "01S07", 9},
        {"LONG 3", SQL_C_SLONG, "3", SQL_SUCCESS, "", 3},
        {"SHORT 40000", SQL_C_SSHORT, "40000", SQL_ERROR, "22003", 0},
        {"USHORT -1", SQL_C_USHORT, "-1", SQL_ERROR, "22003", 0},
        {"UTINYINT 256", SQL_C_UTINYINT, "256", SQL_ERROR, "22003", 0},
        {"UBIGINT -1", SQL_C_UBIGINT, "-1", SQL_ERROR, "22003", 0},
    };
    SQLHSTMT h = stmt().handle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(stmt().exec(std::string("SELECT ") + c.value), SQL_SUCCESS) << stmt().error();
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
        // Eight bytes hold the widest type here, the 64-bit integers.
        unsigned char buffer[8] = {};
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(h, 1, c.cType, buffer, sizeof buffer, &indicator), c.rc);
        // After a plain success there is no diagnostic to read, so an empty state stands for it.
        EXPECT_EQ(c.rc == SQL_SUCCESS ? std::string() : stmt().state(), c.state);
        if (c.rc != SQL_ERROR) {
            long long got = 0;
            // The value is read back with the width and sign of the type the driver wrote, then
            // widened, so one comparison serves all cases. The default branch is the unsigned
            // byte.
            switch (c.cType) {
            case SQL_C_SSHORT:
                got = *reinterpret_cast<SQLSMALLINT*>(buffer);
                break;
            case SQL_C_USHORT:
                got = *reinterpret_cast<SQLUSMALLINT*>(buffer);
                break;
            case SQL_C_SLONG:
                got = *reinterpret_cast<SQLINTEGER*>(buffer);
                break;
            case SQL_C_ULONG:
                got = *reinterpret_cast<SQLUINTEGER*>(buffer);
                break;
            case SQL_C_SBIGINT:
                got = *reinterpret_cast<SQLBIGINT*>(buffer);
                break;
            case SQL_C_UBIGINT:
                got = static_cast<long long>(*reinterpret_cast<SQLUBIGINT*>(buffer));
                break;
            case SQL_C_STINYINT:
                got = *reinterpret_cast<SQLSCHAR*>(buffer);
                break;
            default:
                got = *reinterpret_cast<SQLCHAR*>(buffer);
            }
            EXPECT_EQ(got, c.got);
        }
        // Frees the cursor so that the next case can run its own SELECT on the same statement.
        SQLFreeStmt(h, SQL_CLOSE);
    }
}

TEST_F(Results, TheCatalogueDescribesTheKeyDatabase) {
    // The same index name is used again on the second table below, so a lookup by index name alone
    // would mix the two up.
    ASSERT_EQ(stmt().exec("CREATE INDEX TabelaIDX ON VENDASPK(TABELA,ORDEM)"), SQL_SUCCESS);
    // The brackets allow a space, an apostrophe and an accent in names. The key order C, A,
    // Negócios differs from the column order on purpose, to tell the two apart in the results.
    ASSERT_EQ(stmt().exec("CREATE TABLE [O'Brien Mixed] (A SHORT NOT NULL, [Negócios] CHAR(5) NOT NULL, C LONG NOT "
                          "NULL, D DOUBLE, CONSTRAINT pk PRIMARY KEY (C, A, [Negócios]))"),
              SQL_SUCCESS)
        << stmt().error();
    ASSERT_EQ(stmt().exec("CREATE UNIQUE INDEX TabelaIDX ON [O'Brien Mixed](D DESC)"), SQL_SUCCESS) << stmt().error();
    SQLHSTMT h = stmt().handle();

    ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"'TABLE'", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(joined(stmt().fetchAll()), "<NULL>|<NULL>|O'Brien Mixed|TABLE|<NULL>\n"
                                         "<NULL>|<NULL>|VENDASPK|TABLE|<NULL>\n");
    SQLFreeStmt(h, SQL_CLOSE);
    // The table name is a pattern here: "%" stands for any ending, and the lower-case letters
    // still find VENDASPK.
    ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"vendas%", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(stmt().fetchAll().size(), 1u);
    SQLFreeStmt(h, SQL_CLOSE);

    ASSERT_EQ(SQLColumns(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"VENDASPK", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    // For text, the byte lengths are four times the character count, 160 for 40 and 200 for 50.
    // SMALLINT has 5 digits in 2 bytes with radix 10. The last two values are the column's
    // position from 1 and whether it takes NULL.
    EXPECT_EQ(joined(stmt().fetchAll()),
              "<NULL>|<NULL>|VENDASPK|TABELA|12|VARCHAR|40|160|<NULL>|<NULL>|0|<NULL>|<NULL>|12|<NULL>|160|1|NO\n"
              "<NULL>|<NULL>|VENDASPK|CAMPO|12|VARCHAR|50|200|<NULL>|<NULL>|0|<NULL>|<NULL>|12|<NULL>|200|2|NO\n"
              "<NULL>|<NULL>|VENDASPK|ORDEM|5|SMALLINT|5|2|0|10|0|<NULL>|<NULL>|5|<NULL>|<NULL>|3|NO\n");
    SQLFreeStmt(h, SQL_CLOSE);

    // The key in its declared order, not in column order; names echo as stored.
    ASSERT_EQ(SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"o'brien mixed", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(joined(stmt().fetchAll()), "<NULL>|<NULL>|O'Brien Mixed|C|1|PrimaryKey\n"
                                         "<NULL>|<NULL>|O'Brien Mixed|A|2|PrimaryKey\n"
                                         "<NULL>|<NULL>|O'Brien Mixed|Negócios|3|PrimaryKey\n");
    SQLFreeStmt(h, SQL_CLOSE);
    // VENDASPK has an index but no primary key, so the answer is an empty result and not an error.
    ASSERT_EQ(SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"VENDASPK", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(stmt().fetchAll(), Rows{});
    SQLFreeStmt(h, SQL_CLOSE);

    // Each table has its own TabelaIDX.
    for (const char* table : {"VENDASPK", "O'Brien Mixed"}) {
        ASSERT_EQ(SQLStatistics(h, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE),
                  SQL_SUCCESS);
        // The first row of each table is the statistic of the table itself, with type 0 and no
        // index. Then comes one row per index column: 1 for an index that allows duplicates or 0
        // for a unique one, the index name, the column's place in the index, and A or D for the
        // direction. The primary key shows up as a unique index.
        std::string expected =
            std::string(table) == "VENDASPK"
                ? "<NULL>|<NULL>|VENDASPK|<NULL>|<NULL>|<NULL>|0|<NULL>|<NULL>|<NULL>|0|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|VENDASPK|1|<NULL>|TabelaIDX|3|1|TABELA|A|<NULL>|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|VENDASPK|1|<NULL>|TabelaIDX|3|2|ORDEM|A|<NULL>|<NULL>|<NULL>\n"
                : "<NULL>|<NULL>|O'Brien Mixed|<NULL>|<NULL>|<NULL>|0|<NULL>|<NULL>|<NULL>|0|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|O'Brien Mixed|0|<NULL>|PrimaryKey|3|1|C|A|<NULL>|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|O'Brien Mixed|0|<NULL>|PrimaryKey|3|2|A|A|<NULL>|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|O'Brien Mixed|0|<NULL>|PrimaryKey|3|3|Negócios|A|<NULL>|<NULL>|<NULL>\n"
                  "<NULL>|<NULL>|O'Brien Mixed|0|<NULL>|TabelaIDX|3|1|D|D|<NULL>|<NULL>|<NULL>\n";
        EXPECT_EQ(joined(stmt().fetchAll()), expected) << table;
        SQLFreeStmt(h, SQL_CLOSE);
    }

    ASSERT_EQ(SQLGetTypeInfo(h, SQL_SMALLINT), SQL_SUCCESS);
    auto types = stmt().fetchAll();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0][0], "SMALLINT");
}

TEST_F(Results, InfoAndFunctionsForDriverManagersAndClients) {
    char value[64];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_DRIVER_ODBC_VER, value, sizeof value, &length), SQL_SUCCESS);
    EXPECT_STREQ(value, "03.00");
    ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_IDENTIFIER_QUOTE_CHAR, value, sizeof value, &length), SQL_SUCCESS);
    EXPECT_STREQ(value, "\"");
    // A bit mask and not a text, so it is read into an integer and only the bit for reading
    // columns in any order is tested.
    SQLUINTEGER extensions = 0;
    ASSERT_EQ(SQLGetInfo(conn.handle(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(extensions & SQL_GD_ANY_COLUMN);
    SQLUSMALLINT supported = SQL_FALSE;
    // Asked about one function, SQLGetFunctions writes a single value; only the special
    // all-functions requests need an array.
    ASSERT_EQ(SQLGetFunctions(conn.handle(), SQL_API_SQLPRIMARYKEYS, &supported), SQL_SUCCESS);
    EXPECT_EQ(supported, SQL_TRUE);
}

// SQLGetData at every buffer boundary of a text (its length - 1, the length, +
// 1, + 2, 0, and odd lengths for wide text): nothing is written past the
// buffer (a guard byte after it stays), a piece that does not fit says
// 01004 with the whole remaining length, a zero buffer takes nothing, and the
// pieces put together are the text.
TEST_F(Results, GetDataAtEveryBufferBoundaryWritesNothingPastTheBuffer) {
    // They cover one, two and four bytes per character. In UTF-8 they take 10, 6 and 6 bytes, in
    // UTF-16 they take 20, 8 and 8.
    const std::string texts[] = {"abcdefghij", "ação", "x\xF0\x9D\x84\x9Ey"}; // the last with a surrogate pair
    ASSERT_EQ(stmt().exec("CREATE TABLE NOTAS (N SHORT, TEXTO MEMO)"), SQL_SUCCESS);
    for (size_t i = 0; i < std::size(texts); ++i)
        insert2(i, texts[i]);
    // Must not be zero, or the untouched buffer would look like a terminator.
    constexpr unsigned char kGuard = 0xA5;
    SQLHSTMT h = stmt().handle();
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string& text = texts[i];
        const std::u16string wide = utf16(text);
        for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
            const bool isWide = cType == SQL_C_WCHAR;
            // Both lengths are in bytes, as SQLGetData counts them, also for wide text.
            const SQLLEN length = isWide ? static_cast<SQLLEN>(wide.size() * 2) : static_cast<SQLLEN>(text.size());
            const SQLLEN terminator = isWide ? 2 : 1;
            std::vector<SQLLEN> sizes = {0, 1, length - 1, length, length + 1, length + 2};
            // A size of 2 has room for the terminator only, and odd sizes leave a byte that cannot
            // hold half a unit.
            if (isWide)
                sizes.insert(sizes.end(), {2, 3, length + 3, 5});
            for (const SQLLEN size : sizes) {
                SCOPED_TRACE("text " + std::to_string(i) + (isWide ? " wide" : "") + ", buffer " +
                             std::to_string(size));
                ASSERT_EQ(stmt().exec("SELECT TEXTO FROM NOTAS WHERE N = " + std::to_string(i)), SQL_SUCCESS);
                ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
                std::string narrow;
                std::u16string got;
                // The test's own count of the bytes still to come. The indicator of each call must
                // equal it as it stood before that call.
                SQLLEN remaining = length;
                SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
                for (int call = 0; rc == SQL_SUCCESS_WITH_INFO; ++call) {
                    // One byte more than the driver is told about: the last one is the guard. It
                    // also gives a valid pointer when the size is 0.
                    std::vector<unsigned char> buffer(static_cast<size_t>(size) + 1, kGuard);
                    // A value that cannot equal the remaining length, so an indicator the driver
                    // did not set is noticed.
                    SQLLEN indicator = -7;
                    rc = SQLGetData(h, 1, cType, buffer.data(), size, &indicator);
                    ASSERT_EQ(buffer[static_cast<size_t>(size)], kGuard) << "written past the buffer, call " << call;
                    EXPECT_EQ(indicator, remaining) << "call " << call;
                    // The terminator must fit too. For "abcdefghij" a buffer of 11 takes it whole,
                    // while 10 gives a truncated piece first.
                    const bool fits = remaining + terminator <= size;
                    ASSERT_EQ(rc, fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << "call " << call;
                    if (!fits) {
                        EXPECT_EQ(stmt().state(), "01004");
                    }
                    // True for size 0, and for size 1 with wide text. Such a call takes nothing,
                    // so repeating it would not get any further.
                    if (size < terminator) {
                        EXPECT_EQ(buffer[0], kGuard) << "a buffer without room for the terminator was written";
                        break;
                    }
                    size_t taken = 0;
                    if (isWide) {
                        // Looks at whole units only, so an odd last byte is left out.
                        std::u16string piece(reinterpret_cast<const char16_t*>(buffer.data()),
                                             static_cast<size_t>(size) / 2);
                        const size_t end = piece.find(u'\0');
                        ASSERT_NE(end, std::u16string::npos) << "no terminator";
                        piece.resize(end);
                        got += piece;
                        taken = piece.size() * 2;
                    } else {
                        const char* piece = reinterpret_cast<const char*>(buffer.data());
                        taken = strnlen(piece, static_cast<size_t>(size));
                        ASSERT_LT(taken, static_cast<size_t>(size)) << "no terminator";
                        narrow.append(piece, taken);
                    }
                    // A narrow buffer of 1 byte holds just the terminator, so each call would
                    // succeed with an empty piece and the loop would not end.
                    if (rc == SQL_SUCCESS_WITH_INFO && taken == 0)
                        break; // no room for the next character
                    remaining -= static_cast<SQLLEN>(taken);
                }
                // What is left comes whole in a large buffer: nothing was lost or taken twice.
                std::vector<unsigned char> rest(static_cast<size_t>(length) + 8, kGuard);
                SQLLEN indicator = 0;
                // Skipped when the loop already received the whole text. Otherwise this call must
                // continue exactly where the small pieces stopped, with the same remaining length.
                if (remaining > 0 || rc != SQL_SUCCESS) {
                    ASSERT_EQ(SQLGetData(h, 1, cType, rest.data(), static_cast<SQLLEN>(rest.size()), &indicator),
                              SQL_SUCCESS);
                    EXPECT_EQ(indicator, remaining);
                    if (isWide)
                        got += reinterpret_cast<const char16_t*>(rest.data());
                    else
                        narrow += reinterpret_cast<const char*>(rest.data());
                }
                if (isWide)
                    EXPECT_TRUE(got == wide) << "pieces do not make the text";
                else
                    EXPECT_EQ(narrow, text);
                // However the text was divided, once it is complete the column has nothing more to
                // give.
                EXPECT_EQ(SQLGetData(h, 1, cType, rest.data(), static_cast<SQLLEN>(rest.size()), &indicator),
                          SQL_NO_DATA);
            }
        }
    }
}
