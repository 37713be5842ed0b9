// The connect string's grammar as the masking of passwords reads it: braced
// values holding ";" and "}}", blanks, a brace left open; and the masking of
// the connect string itself and of a diagnostic that echoes a password; an
// entry set by the program over the written ones.
#include "core/ConnectString.h"
#include "files/ConnectString.h"

#include <gmock/gmock.h>

using namespace qdb;

namespace {

TEST(ConnectString, EntriesAsTheGrammarReadsThem) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Case cases[] = {
        {"DSN=x;UID=u", {{"DSN", "x"}, {"UID", "u"}}},
        {"PWD={se;gr}}edo};UID=u", {{"PWD", "se;gr}edo"}, {"UID", "u"}}},
        {" pwd = {a}b ;X=1", {{"pwd", "a"}, {"X", "1"}}},
        {"PWD= v ;", {{"PWD", " v "}}},
        {"PWD={aberto;X=1", {{"PWD", "aberto;X=1"}}},
        {"sem igual;=vazia;A=1", {{"A", "1"}}},
        {"X={PWD=a};PWD=b", {{"X", "PWD=a"}, {"PWD", "b"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> read;
        for (const files::ConnectStringEntry& entry : files::parseConnectString(c.text))
            read.emplace_back(entry.keyword, entry.value);
        EXPECT_EQ(read, c.entries) << c.text;
    }
}

TEST(ConnectString, MaskedConnectStringHidesEveryPasswordValueWhole) {
    // Everything from "=" to the ending semicolon is replaced, so " {a}b " leaves no trace. An
    // empty password gets no stars, and PWD= inside another value's braces is not taken for a
    // keyword.
    const std::pair<std::string, std::string> cases[] = {
        {"DSN=x;UID=ana;PWD=segredo-123", "DSN=x;UID=ana;PWD=****"},
        {"PWD={se;gr}}edo};UID=u", "PWD=****;UID=u"},
        {"DRIVER={d};Password={a}}}}b};X=1", "DRIVER={d};Password=****;X=1"},
        {"pwd = {a}b ;X=1", "pwd =****;X=1"},
        {"PWD={aberto;X=1", "PWD=****"},
        {"X={PWD=a};PWD=b", "X={PWD=a};PWD=****"},
        {"UID=PWD;PWD=;X=1", "UID=PWD;PWD=;X=1"},
        // The same password under another keyword is hidden too.
        {"UID=segredo;PWD=segredo", "UID=****;PWD=****"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskedConnectString(text), masked) << text;
}

TEST(ConnectString, WithoutPasswordsKeepsEveryOtherEntryAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"Driver={PostgreSQL Unicode};Server=h;Uid=w;Pwd=Segredo;",
         "Driver={PostgreSQL Unicode};Server=h;Uid=w;"},
        {"PWD={se;gr}}edo};UID=u", "UID=u"},
        {"DSN=x;Password={a}}}}b};X={1;2}", "DSN=x;X={1;2}"},
        {"DSN=x;pwd = {a}b ;PASSWORD=c", "DSN=x;"},
        {"X={PWD=a};PWD=b", "X={PWD=a};"},
        {"DSN=x;PWD={aberto;X=1", "DSN=x;"},
        {"DSN=x", "DSN=x"},
    };
    for (const auto& [text, kept] : cases)
        EXPECT_EQ(WithoutPasswords(text), kept) << text;
}

// The entry the program sets replaces every spelling of it, braced or not,
// and nothing else moves.
TEST(ConnectString, WithEntryReplacesEverySpellingOfTheKeyword) {
    const std::pair<std::string, std::string> cases[] = {
        {"DSN=x", "DSN=x;CHARSET=utf8mb4"},
        {"DSN=x;", "DSN=x;CHARSET=utf8mb4"},
        {"DSN=x; ", "DSN=x; CHARSET=utf8mb4"},
        {"Driver={MariaDB Unicode};CHARSET=latin1;Uid=u;Pwd={a;b}",
         "Driver={MariaDB Unicode};Uid=u;Pwd={a;b};CHARSET=utf8mb4"},
        {"charset = latin1 ;DSN=x;CharSet={utf8};", "DSN=x;CHARSET=utf8mb4"},
        {"X={CHARSET=latin1};DSN=x", "X={CHARSET=latin1};DSN=x;CHARSET=utf8mb4"},
        {"", "CHARSET=utf8mb4"},
    };
    for (const auto& [text, changed] : cases)
        EXPECT_EQ(WithEntry(text, "CHARSET", "utf8mb4"), changed) << text;
}

TEST(ConnectString, PasswordsNeverReachAMessage) {
    // clang-format off
    struct Case { const char* connectString; const char* text; const char* shown; };
    // A diagnostic may echo the password as written or as read, so both "{a;b=c}" and "a;b=c" must
    // go. For " Segredo1 " the match with its blanks turns "x Segredo1 x" into "x****x", while the
    // quoted one matches without them.
    const Case cases[] = {
        {"DSN=x;UID=u;PWD=Segredo1", "login Segredo1 failed", "login **** failed"},
        {"DSN=x;pwd = Segredo1 ;", "x Segredo1 x 'Segredo1'", "x****x '****'"},
        {"DSN=x;Password=abc;", "abc abc", "**** ****"},
        {"DSN=x;PWD={a;b=c};UID=u", "got {a;b=c} and a;b=c", "got **** and ****"},
        {"DSN=x;PWD={se;gr}}edo}", "as written {se;gr}}edo}, as read se;gr}edo",
         "as written ****, as read ****"},
        {"DSN=x;PWD=;UID=u", "nothing to hide", "nothing to hide"},
        {"DSN=x;UID=Segredo1", "user Segredo1", "user Segredo1"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(WithoutSecrets(c.text, c.connectString), c.shown) << c.connectString;
}

} // namespace
