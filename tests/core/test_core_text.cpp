// What a terminal is given of a name: control characters written out, every
// other character as it is.
#include "core/Text.h"

#include <gtest/gtest.h>

using namespace qdb;

namespace {

TEST(EscapeControls, WritesOutWhatATerminalWouldObey) {
    struct Case {
        std::string text, shown, shownKeepingLines;
    };
    const Case cases[] = {
        {"clientes", "clientes", "clientes"},
        {"Negócios ação ﬁ €", "Negócios ação ﬁ €", "Negócios ação ﬁ €"},
        {"\x1b]0;pwned\x07t\x1b[2J", "\\x1B]0;pwned\\x07t\\x1B[2J", "\\x1B]0;pwned\\x07t\\x1B[2J"},
        {"a\nb\tc\rd", "a\\x0Ab\\x09c\\x0Dd", "a\nb\tc\\x0Dd"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"del\x7f", "del\\x7F", "del\\x7F"},
        // C1 controls: CSI and NEL as code points and as lone bytes.
        {"\xc2\x9b"
         "31m\xc2\x85",
         "\\u009B31m\\u0085", "\\u009B31m\\u0085"},
        {"\x9b"
         "31m",
         "\\x9B31m", "\\x9B31m"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        // Bytes that start no sequence, an overlong ESC, a cut sequence.
        {"\xff\xfe", "\\xFF\\xFE", "\\xFF\\xFE"},
        {"\xc0\x9b", "\\xC0\\x9B", "\\xC0\\x9B"},
        {"fim\xe2\x82", "fim\\xE2\\x82", "fim\\xE2\\x82"},
        {"a\\x1Bb", "a\\x1Bb", "a\\x1Bb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
        EXPECT_EQ(EscapeControls(c.text, true), c.shownKeepingLines) << c.shown;
    }
}

// A setting's whole number: digits only, within the bounds; signs, fractions,
// other bases, tabs and numbers too large for an int are none.
TEST(WholeNumberIn, TakesDigitsWithinTheBoundsOnly) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"5", 5},
        {"  64 ", 64},
        {"1", 1},
        {"0", std::nullopt},
        {"65", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-1", std::nullopt},
        {"+3", std::nullopt},
        {"2.0", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"\t7", std::nullopt},
        {"007", 7},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WholeNumberIn(c.text, 1, 64), c.value) << '"' << c.text << '"';
}

} // namespace
