// The command line's own texts in one language: the parser's usage errors in
// Portuguese with the program's prefix, and the help, in Portuguese (English
// for the English manual page) and wrapped to the width of the terminal it is
// read on.
#pragma once

#include "core/HelpLanguage.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace qdb::cli {

// A parser's error as a Portuguese sentence, told by its kind and by the
// options and arguments app's parse left; one it does not know keeps the
// parser's English text on a line of its own after the sentence.
std::string UsageErrorText(const CLI::App& app, const CLI::Error& error);

// "quibel-keydb: TEXT" and where to look next, as every usage error ends.
std::string UsageMessage(const std::string& text);

// The help's lines cut at blanks to at most width characters; a cut line
// goes on under its own description (or under its own indent).
std::string WrapHelp(const std::string& text, std::size_t width);

// The terminal's width when standard output is one, else 80.
std::size_t HelpWidth();

// The language of every Help() and WrappingFormatter made from then on;
// Portuguese unless set.
void SetHelpLanguage(HelpLanguage language);

// A help text in the help's language: Help("Print the version and exit",
// "Mostra a versão e sai").
std::string Help(const char* english, const char* portuguese);

// The parser's own words (Usage:, Options:, REQUIRED, ...) in the help's
// language, and the help wrapped to width.
class WrappingFormatter : public CLI::Formatter {
public:
    explicit WrappingFormatter(std::size_t width);
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> opts) const override;
    std::string make_option(const CLI::Option* opt, bool is_positional) const override;

private:
    std::size_t width_;
};

} // namespace qdb::cli
