/*
 * Cleans, compares, measures and cuts byte strings, and finds a user's base folder from the
 * environment. The UTF-8 helpers share one rule: WantedLength judges a lead byte,
 * Utf8SequenceLength checks the bytes after it, and counting, cutting and escaping advance by that
 * result. Text in another encoding therefore passes through byte by byte instead of failing.
 * Nothing is kept between calls.
 */
#include "core/Text.h"

#include "files/Trim.h"

#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qdb {

namespace {

// Judges by the top bits alone: 0xE2 >> 4 is 0xE, so three bytes. Zero marks a byte that cannot
// lead, such as a continuation byte.
std::size_t WantedLength(unsigned char lead) {
    return lead < 0x80           ? 1
           : (lead >> 5) == 0x6  ? 2
           : (lead >> 4) == 0xE  ? 3
           : (lead >> 3) == 0x1E ? 4
                                 : 0;
}

std::filesystem::path HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

} // namespace

std::string TrimSpaces(const std::string& text) { return files::trimmed(text, " "); }

std::string TrimBlanks(const std::string& text) { return files::trimmed(text, " \t"); }

std::optional<int> WholeNumberIn(const std::string& text, int lo, int hi) {
    const std::string digits = TrimSpaces(text);
    // from_chars takes a leading "-": only digits are a whole number here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // Digits too big for an int leave value at 0, which may lie between lo and hi, so the error
    // has to be tested as well as the range.
    if (error != std::errc() || stop != end || value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::string TrimEndSpaces(const std::string& text) {
    // With nothing but spaces, or no text, the search gives npos; adding 1 wraps it to 0 and the
    // result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string FoldCase(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            // "Ó" is C3 93 and becomes C3 B3, "ó". Without the exception, × (C3 97) would fold
            // into ÷ (C3 B7).
            if (next >= 0x80 && next <= 0x9E && next != 0x97) // À..Þ but ×
                next += 0x20;
            folded += static_cast<char>(c);
            folded += static_cast<char>(next);
            ++i;
        } else {
            folded += static_cast<char>(c);
        }
    }
    return folded;
}

bool SameName(const std::string& a, const std::string& b) { return FoldCase(a) == FoldCase(b); }

std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const std::size_t length = WantedLength(static_cast<unsigned char>(text[at]));
    // The result is never 0, because the loops that step by it would then not end. Checking the
    // size here also keeps the reads below inside the text.
    if (length == 0 || at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

std::size_t Utf8Length(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += Utf8SequenceLength(text, at))
        ++count;
    return count;
}

std::string Utf8Prefix(const std::string& text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < characters; ++count)
        at += Utf8SequenceLength(text, at);
    return text.substr(0, at);
}

void DropUnfinishedUtf8(std::string& text) {
    std::size_t start = text.size();
    // A sequence has at most three continuation bytes, so stepping back over three is enough to
    // reach its lead byte.
    for (std::size_t back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start - 1]) & 0xC0) != 0x80)
            break;
        --start;
    }
    if (start == 0)
        return;
    const std::size_t wanted = WantedLength(static_cast<unsigned char>(text[start - 1]));
    // For "a" E2 82 the lead is at 1 and wants 3 bytes but has 2, so the text is cut to "a". A
    // complete sequence stays.
    if (wanted > 1 && wanted > text.size() - (start - 1))
        text.resize(start - 1);
}

std::string QuotedIdentifier(const std::string& name, char quote) {
    std::string quoted(1, quote);
    for (const char c : name) {
        quoted += c;
        if (c == quote)
            quoted += c;
    }
    return quoted + quote;
}

std::string EscapeControls(const std::string& text, bool keepLines) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // C0 and C1 lead only overlong forms, which a lax decoder reads as a control.
        const std::size_t length = c == 0xC0 || c == 0xC1 ? 1 : Utf8SequenceLength(text, at);
        const bool c1 = c == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (c1) {
            const auto code = static_cast<unsigned char>(text[at + 1]);
            shown += std::string("\\u00") + kHex[code >> 4] + kHex[code & 0xF];
        } else if ((c < 0x20 || c == 0x7F || (c >= 0x80 && length == 1)) &&
                   !(keepLines && (c == '\n' || c == '\t'))) {
            shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

std::filesystem::path XdgBaseDir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // The fallback must be relative: joining an absolute path to the home folder would replace it.
    return value && *value == '/' ? std::filesystem::path(value) : HomeDir() / fallback;
}

} // namespace qdb
