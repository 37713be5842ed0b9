// ODBCFailed's judgement and error text, with SQLError records played from a
// script: no real driver gives every case (S1T00, cut messages, SQLError
// failing midway).
#include "odbc/modQODBC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

using namespace modQODBC;

namespace {

// One answer of SQLError: a record (rc SQL_SUCCESS) or a bare return code.
struct Played {
    SQLRETURN rc = SQL_SUCCESS;
    std::string state;
    std::string message;
    SQLINTEGER native = 7;
};

std::deque<Played> script;
int calls = 0;
SQLHENV seenEnv;
SQLHDBC seenDbc;
SQLHSTMT seenStmt;

// Behaves as unixODBC's SQLError does with a small buffer: copies what fits,
// reports the full length, answers SQL_SUCCESS_WITH_INFO, consumes the record.
SQLRETURN scriptedSQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* state,
                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT max,
                           SQLSMALLINT* length) {
    ++calls;
    seenEnv = henv;
    seenDbc = hdbc;
    seenStmt = hstmt;
    if (script.empty())
        return SQL_NO_DATA_FOUND;
    Played next = script.front();
    script.pop_front();
    if (next.rc != SQL_SUCCESS)
        return next.rc;
    std::memcpy(state, next.state.c_str(), std::min<std::size_t>(next.state.size() + 1, 6));
    *native = next.native;
    const std::size_t copied = std::min<std::size_t>(next.message.size(), max - 1);
    std::memcpy(message, next.message.data(), copied);
    message[copied] = 0;
    *length = static_cast<SQLSMALLINT>(next.message.size());
    return copied < next.message.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

std::string field(const std::string& text) { return text + std::string(300 - text.size(), ' '); }

std::size_t utf8Characters(const std::string& text) {
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

class OdbcFailed : public testing::Test {
protected:
    void SetUp() override {
        script.clear();
        calls = 0;
        SetSQLErrorFunction(&scriptedSQLError);
    }
    void TearDown() override { SetSQLErrorFunction(nullptr); }

    // Runs ODBCFailed on a caller's text that held an earlier message.
    bool judge(std::int32_t code) {
        returnCode = code;
        text = "earlier message";
        moreData = true;
        return ODBCFailed(returnCode, text, henv, hdbc, hstmt, moreData);
    }

    SQLHENV henv = reinterpret_cast<SQLHENV>(0x1000);
    SQLHDBC hdbc = reinterpret_cast<SQLHDBC>(0x2000);
    SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x3000);
    std::int32_t returnCode = 0;
    std::string text;
    bool moreData = false;
};

struct Row {
    std::int32_t code;
    bool failed;
    std::string text; // with the one pending record "Aviso" when the row reads diagnostics
    bool moreData;
    bool reads;
};

TEST_F(OdbcFailed, JudgesEveryReturnCodeAsTheTableSays) {
    const Row rows[] = {
        {SQL_SUCCESS, false, "", false, false},
        {SQL_SUCCESS_WITH_INFO, false, field("Aviso"), false, true},
        {SQL_NO_DATA_FOUND, false, field("Aviso"), false, true},
        {SQL_NEED_DATA, false, "", true, false},
        {SQL_ERROR, true, field("Aviso"), false, true},
        {SQL_INVALID_HANDLE, true, "Handle inválido para o comando", false, false},
        {SQL_STILL_EXECUTING, true, "Já existe um comando sendo executado", false, false},
        {5, true, "Erro :  5", false, false},
        {-7, true, "Erro : -7", false, false},
        {32767, true, "Erro :  32767", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        script = {{SQL_SUCCESS, "01000", "Aviso"}};
        calls = 0;
        EXPECT_EQ(judge(row.code), row.failed);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(moreData, row.moreData);
        EXPECT_EQ(calls, row.reads ? 2 : 0);
        // Reading overwrites the code with SQLError's last answer.
        EXPECT_EQ(returnCode, row.reads ? SQL_NO_DATA_FOUND : row.code);
    }
}

TEST_F(OdbcFailed, PassesTheHandlesToSQLErrorAsGiven) {
    hdbc = SQL_NULL_HDBC;
    judge(SQL_ERROR);
    EXPECT_EQ(seenEnv, henv);
    EXPECT_EQ(seenDbc, nullptr);
    EXPECT_EQ(seenStmt, hstmt);
}

TEST_F(OdbcFailed, JoinsRecordsWithCarriageReturnLineFeed) {
    script = {{SQL_SUCCESS, "42S02", "Tabela inexistente"}, {SQL_SUCCESS, "S1000", "Segundo"}};
    EXPECT_TRUE(judge(SQL_ERROR));
    EXPECT_EQ(text, field("Tabela inexistente") + "\r\n" + field("Segundo"));
}

TEST_F(OdbcFailed, RecordTextsThatNeedTheirOwnRule) {
    const std::string long290(295, 'm');
    struct Case {
        const char* name;
        Played record;
        std::string expected;
    } cases[] = {
        {"empty message", {SQL_SUCCESS, "S1000", ""}, "Nenhuma informação disponível"},
        {"timeout", {SQL_SUCCESS, "S1T00", "Tempo esgotado"}, "TIMEOUT - Tempo esgotado"},
        {"timeout cuts the end",
         {SQL_SUCCESS, "S1T00", long290},
         "TIMEOUT - " + long290.substr(0, 290)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {c.record};
        judge(SQL_ERROR);
        // The field is 300 characters, not bytes: padding counts "ç" and "ã" once.
        EXPECT_EQ(utf8Characters(text), 300u);
        EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(text.find_first_not_of(' ', c.expected.size()), std::string::npos);
    }
}

// Decisions read the state and native code of the first record, never the text.
TEST_F(OdbcFailed, AnErrorKeepsTheFirstRecordsStateAndNativeCode) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::deque<Played> records;
        std::string state;
        std::int32_t native;
        bool timeout;
    } cases[] = {
        {"first of two",
         SQL_ERROR,
         {{SQL_SUCCESS, "42S02", "Tabela inexistente", 208}, {SQL_SUCCESS, "S1000", "Segundo", 9}},
         "42S02",
         208,
         false},
        {"ODBC 2 timeout", SQL_ERROR, {{SQL_SUCCESS, "S1T00", "Ocupado", 5}}, "S1T00", 5, true},
        {"ODBC 3 timeout", SQL_ERROR, {{SQL_SUCCESS, "HYT00", "Ocupado", 517}}, "HYT00", 517, true},
        {"a warning",
         SQL_SUCCESS_WITH_INFO,
         {{SQL_SUCCESS, "01004", "truncado", 1}},
         "01004",
         1,
         false},
        {"no record", SQL_ERROR, {}, "", 0, false},
        {"success", SQL_SUCCESS, {{SQL_SUCCESS, "S1T00", "never read"}}, "", 0, false},
        {"invalid handle",
         SQL_INVALID_HANDLE,
         {{SQL_SUCCESS, "S1T00", "never read"}},
         "",
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.records;
        // What an earlier failure left must not outlive the next call.
        ODBCError error{"earlier", "S1T00", 99};
        std::int32_t code = c.code;
        ODBCFailed(code, error, henv, hdbc, hstmt, moreData);
        EXPECT_EQ(error.sqlState, c.state);
        EXPECT_EQ(error.native, c.native);
        EXPECT_EQ(error.IsTimeout(), c.timeout);
    }
}

TEST_F(OdbcFailed, TruncationWarningSetsMoreDataWhateverTheCode) {
    for (std::int32_t code : {SQL_SUCCESS_WITH_INFO, SQL_NO_DATA_FOUND, SQL_ERROR}) {
        SCOPED_TRACE(code);
        script = {{SQL_SUCCESS, "01000", "outro"}, {SQL_SUCCESS, "01004", "truncado"}};
        judge(code);
        EXPECT_TRUE(moreData);
    }
}

TEST_F(OdbcFailed, MessageLongerThanTheBufferEndsTheReading) {
    const std::string long400(400, 'L');
    script = {{SQL_SUCCESS, "S1000", long400}, {SQL_SUCCESS, "S1000", "never read"}};
    EXPECT_TRUE(judge(SQL_ERROR));
    EXPECT_EQ(text, field(std::string(298, 'L')));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(returnCode, SQL_SUCCESS_WITH_INFO);
}

TEST_F(OdbcFailed, CutMessageNeverEndsInsideAUtf8Sequence) {
    // 297 bytes and a two-byte "é": the cut at 298 bytes falls inside it.
    script = {{SQL_SUCCESS, "S1000", std::string(297, 'a') + "é"}};
    judge(SQL_ERROR);
    EXPECT_EQ(text, std::string(297, 'a') + "   ");
}

TEST_F(OdbcFailed, SQLErrorFailingMidwayKeepsWhatWasRead) {
    script = {{SQL_SUCCESS, "S1000", "primeiro"}, {SQL_ERROR, "", ""}, {SQL_SUCCESS, "", "x"}};
    EXPECT_FALSE(judge(SQL_SUCCESS_WITH_INFO));
    EXPECT_EQ(text, field("primeiro"));
    EXPECT_EQ(returnCode, SQL_ERROR);
}

TEST_F(OdbcFailed, ErrorWithoutAnyRecordGivesEmptyText) {
    EXPECT_TRUE(judge(SQL_ERROR));
    EXPECT_EQ(text, "");
    EXPECT_EQ(returnCode, SQL_NO_DATA_FOUND);
}

// A failed allocation leaves no handle: the driver manager's own SQLError then
// answers SQL_INVALID_HANDLE at once.
TEST(OdbcFailedRealSQLError, ErrorWithNoHandleGivesEmptyText) {
    std::int32_t code = SQL_ERROR;
    std::string text = "earlier";
    bool moreData = true;
    EXPECT_TRUE(ODBCFailed(code, text, SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT, moreData));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(moreData);
    EXPECT_EQ(code, SQL_INVALID_HANDLE);
}

TEST(OdbcCatalogArg, PreparesEachKindOfText) {
    struct Case {
        std::string in;
        bool isNull;
        SQLSMALLINT length;
        std::string text;
    } cases[] = {
        {"", true, 0, ""},
        {std::string(1, '\0'), true, 0, ""},
        {"T", false, 1, "T"},
        {"é", false, 2, "é"}, // one character, passed with its length in bytes
        {"TB", false, SQL_NTS, std::string("TB\0", 3)},
        {"Negócios", false, SQL_NTS, std::string("Negócios") + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CatalogArg arg = ODBCCatalogArg(c.in);
        EXPECT_EQ(arg.isNull, c.isNull);
        EXPECT_EQ(arg.length, c.length);
        EXPECT_EQ(arg.pointer() == nullptr, c.isNull);
        if (!c.isNull) {
            EXPECT_EQ(arg.text, c.text);
        }
    }
}

// SQLGetData reporting no total length: the value is what the buffer holds, and
// nothing past its 2048 bytes is read even when the driver filled them all.
SQLLEN playedLength;
SQLRETURN fullBufferSQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER target,
                               SQLLEN bufferLength, SQLLEN* length) {
    std::string fill;
    while (fill.size() < static_cast<std::size_t>(bufferLength))
        fill += "€";
    std::memcpy(target, fill.data(), bufferLength);
    *length = playedLength;
    return SQL_SUCCESS_WITH_INFO;
}

TEST(OdbcGetTextNoTotal, GivesTheBufferWithoutReadingPastIt) {
    SetSQLGetDataFunction(&fullBufferSQLGetData);
    for (SQLLEN reported : {SQLLEN{SQL_NO_TOTAL}, SQLLEN{-9}, SQLLEN{5000}}) {
        SCOPED_TRACE(reported);
        playedLength = reported;
        std::string value;
        std::string text;
        bool isNull = true;
        ODBCGetText(SQL_NULL_HSTMT, 1, value, isNull, text);
        EXPECT_FALSE(isNull);
        // "€" is 3 bytes: 682 of them fill 2046 of the 2047 bytes; the last
        // byte would start an unfinished one.
        std::string expected;
        for (int i = 0; i < 682; ++i)
            expected += "€";
        EXPECT_EQ(value, expected);
        // Nothing says the text ended there: it may have been cut.
        std::string whole, wholeText;
        EXPECT_FALSE(ODBCGetWholeText(SQL_NULL_HSTMT, 1, whole, isNull, wholeText));
        EXPECT_EQ(whole, expected);
        EXPECT_EQ(wholeText.rfind("O texto da coluna 1 tem mais de 2047 bytes", 0), 0u)
            << wholeText;
    }
    SetSQLGetDataFunction(nullptr);
}

} // namespace
