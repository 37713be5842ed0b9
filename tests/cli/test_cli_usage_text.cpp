// The command line's help wrapped to a width, and the parser's errors in Portuguese.
#include "cli/UsageText.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace qdb::cli;
using testing::HasSubstr;

namespace {

// The widest line, in characters.
std::size_t widest(const std::string& text) {
    // getline strips the line break, so it does not count towards the width.
    std::istringstream lines(text);
    std::size_t most = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t count = 0;
        // UTF-8 continuation bytes look like 10xxxxxx, so leaving them out counts one per code
        // point: "ã" is C3 A3 and adds 1.
        for (const char c : line)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        most = std::max(most, count);
    }
    return most;
}

// The blank at a cut is dropped and the next line is indented to the description's column. At
// width 30 the text "The same as one" ends at 14 + 15 = 29; " JSON" would reach 34, so it moves
// down behind 14 blanks.
TEST(WrapHelp, CutsAtBlanksAndGoesOnUnderTheDescription) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string wrapped;
    };
    // The accented case sits exactly on the limit: 14 + 26 = 40 characters fit in 40, though they
    // take 45 bytes. A final line break is neither added nor lost.
    const std::vector<Case> cases = {
        {"short line\n", 20, "short line\n"},
        {"  --json      The same as one JSON object\n", 30,
         "  --json      The same as one\n              JSON object\n"},
        // Accented letters count once, not per byte.
        {"  -q          Não há saída quando não há nada\n", 40,
         "  -q          Não há saída quando não há\n              nada\n"},
        // A line without a description column goes on under its indent.
        {"Maintains the key database of the family from a terminal\n", 30,
         "Maintains the key database of\n    the family from a terminal\n"},
        // A word longer than the width stays whole.
        {"  X  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa b\n", 20,
         "  X  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n     b\n"},
        {"no final line break", 80, "no final line break"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapHelp(c.text, c.width), c.wrapped) << c.text;
}

TEST(WrapHelp, TheProgramsHelpFitsEveryWidth) {
    CLI::App app{"A description long enough to be wrapped at any of the widths tried below, "
                 "since it runs well past eighty columns.",
                 "quibel-keydb"};
    auto* sub = app.add_subcommand("rebuild", "Rebuild the key table of SYSTEM from its "
                                              "database's ODBC catalogue and store its PK "
                                              "Connect String. Progress goes to standard error.");
    // add_option keeps a reference to this string, so it has to live as long as the help is being
    // asked for. Nothing is parsed into it.
    std::string value;
    sub->add_option("-j,--jobs", value,
                    "Read the keys over K source connections at once (1 to 64; default: the "
                    "system's \"Catalog Connections\" setting, else 1)");
    for (const std::size_t width : {40u, 60u, 80u, 132u}) {
        // A subcommand takes over its parent's formatter when it is created, so a later change on
        // the app does not reach it and both must be set for each width.
        app.formatter(std::make_shared<WrappingFormatter>(width));
        sub->formatter(std::make_shared<WrappingFormatter>(width));
        EXPECT_LE(widest(app.help()), width) << app.help();
        EXPECT_LE(widest(sub->help()), width) << sub->help();
        // With a capital C the word occurs only in the description of --jobs, so finding it shows
        // that the option's text was wrapped rather than shortened to fit.
        EXPECT_THAT(sub->help(), HasSubstr("Catalog")) << "nothing is cut away";
    }
}

// The Portuguese sentence for a command line the parser refuses, read off
// the parser's error and what its parse left, as the program does.
std::string usageErrorOf(const std::string& commandLine) {
    CLI::App app{"", "quibel-keydb"};
    bool yes = false;
    app.add_flag("--yes", yes);
    app.add_subcommand("status");
    auto* rebuild = app.add_subcommand("rebuild");
    std::string system, jobs;
    bool all = false;
    auto* systemOption = rebuild->add_option("SYSTEM", system)
                             ->check(CLI::Validator(
                                 [](const std::string& name) {
                                     return name.find_first_not_of(' ') == std::string::npos
                                                ? "o nome está vazio"
                                                : "";
                                 },
                                 ""));
    rebuild->add_flag("--all", all)->excludes(systemOption);
    rebuild->add_option("-j,--jobs", jobs)->type_name("K");
    std::string name;
    app.add_subcommand("systems")->add_subcommand("add")->add_option("NAME", name)->required();
    try {
        app.parse(commandLine);
    } catch (const CLI::ParseError& error) {
        return UsageErrorText(app, error);
    }
    return "(accepted)";
}

TEST(UsageErrorText, TheParsersErrorsInPortuguese) {
    struct Case {
        std::string commandLine;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"systems add", "falta NAME"},
        {"frobnicate", "argumento inesperado: frobnicate"},
        // In the order typed, named by the command they were left over in.
        {"status a b", "argumentos inesperados: a b"},
        {"rebuild X -j", "--jobs precisa de um valor (K)"},
        {"rebuild --jobs", "--jobs precisa de um valor (K)"},
        {"rebuild --all -j 1 -j 2", "--jobs só pode ser dado uma vez"},
        {"rebuild --all X", "SYSTEM e --all não podem ser usados juntos"},
        // Our own validators speak Portuguese already.
        {"rebuild \" \"", "SYSTEM: o nome está vazio"},
        // One it does not know: its English on a line of its own, after the sentence.
        {"--yes=talvez", "uso incorreto\nCould not convert: --yes = talvez"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usageErrorOf(c.commandLine), c.text) << c.commandLine;
    EXPECT_EQ(UsageMessage("falta DIR"),
              "quibel-keydb: falta DIR\nUse --help para mais informações.\n");
}

} // namespace
