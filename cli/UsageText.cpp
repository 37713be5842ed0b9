#include "cli/UsageText.h"

#include "cli/CommandSupport.h"

#include <algorithm>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qdb::cli {

namespace {

HelpLanguage helpLanguage = HelpLanguage::Portuguese;

// Characters, not bytes: the help and the names in it may be UTF-8.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Where a help line's description starts: after the name and a gap of two
// blanks or more ("  --json   The same ..."); 0 when the line has none.
std::size_t descriptionColumn(const std::string& line) {
    const std::size_t name = line.find_first_not_of(' ');
    if (name == std::string::npos || name == 0)
        return 0;
    const std::size_t gap = line.find("  ", name);
    if (gap == std::string::npos)
        return 0;
    const std::size_t description = line.find_first_not_of(' ', gap);
    return description == std::string::npos ? 0 : characters(line.substr(0, description));
}

std::string wrapLine(const std::string& line, std::size_t width) {
    if (characters(line) <= width)
        return line;
    std::size_t indent = descriptionColumn(line);
    if (indent == 0 || indent > width / 2)
        indent = std::min(line.find_first_not_of(' ') + 4, width / 2);
    std::string out;
    std::string current;
    bool hasWord = false;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::string blanks = line.substr(at, start - at);
        const std::string word = line.substr(start, end - start);
        // A word too long for any line stays where it is rather than leave its line empty.
        if (hasWord && characters(current + blanks + word) > width &&
            indent + characters(word) <= width) {
            out += current + "\n";
            current = std::string(indent, ' ') + word;
        } else {
            current += blanks + word;
        }
        hasWord = true;
        at = end;
    }
    return out + current;
}

// The command and the subcommands the command line chose, outermost first:
// the order in which the parser checks them.
void chosenCommands(const CLI::App& app, std::vector<const CLI::App*>& chosen) {
    chosen.push_back(&app);
    for (const CLI::App* sub : app.get_subcommands())
        chosenCommands(*sub, chosen);
}

std::vector<const CLI::App*> chosenCommands(const CLI::App& app) {
    std::vector<const CLI::App*> chosen;
    chosenCommands(app, chosen);
    return chosen;
}

// The parser's errors name no option of their own: which one it meant is read
// off the options, as the parser left them.
const CLI::Option* missingOption(const std::vector<const CLI::App*>& chosen) {
    for (const CLI::App* command : chosen)
        for (const CLI::Option* option : command->get_options())
            if (option->get_required() && option->count() == 0)
                return option;
    return nullptr;
}

// A missing value names its option only in the error's text: the option is
// the one whose own "value missing" error, as the parser makes it, this is.
const CLI::Option* optionWithoutValue(const std::vector<const CLI::App*>& chosen,
                                      const CLI::ArgumentMismatch& error) {
    for (const CLI::App* command : chosen)
        for (const CLI::Option* option : command->get_options()) {
            const int expected =
                std::min(option->get_type_size_min(), option->get_items_expected_min());
            if (expected > 0 && CLI::ArgumentMismatch::TypedAtLeast(option->get_name(), expected,
                                                                    option->get_type_name())
                                        .what() == std::string(error.what()))
                return option;
        }
    return nullptr;
}

// An option given more often than it takes values ("-j 1 -j 2").
const CLI::Option* optionGivenTooOften(const std::vector<const CLI::App*>& chosen) {
    for (const CLI::App* command : chosen)
        for (const CLI::Option* option : command->get_options()) {
            const int most = option->get_items_expected_max();
            if (most > 0 && option->count() > static_cast<std::size_t>(most))
                return option;
        }
    return nullptr;
}

std::pair<const CLI::Option*, const CLI::Option*>
excludingPair(const std::vector<const CLI::App*>& chosen) {
    for (const CLI::App* command : chosen)
        for (const CLI::Option* option : command->get_options())
            if (option->count() > 0)
                for (const CLI::Option* other : option->get_excludes())
                    if (other->count() > 0)
                        return {option, other};
    return {nullptr, nullptr};
}

// An extras error is named after the command whose arguments were left over.
std::vector<std::string> leftOver(const std::vector<const CLI::App*>& chosen,
                                  const CLI::ExtrasError& error) {
    for (const CLI::App* command : chosen)
        if (command->get_name() == error.get_name())
            return command->remaining();
    return {};
}

std::string join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

std::string knownErrorText(const CLI::App& app, const CLI::Error& error) {
    const std::vector<const CLI::App*> chosen = chosenCommands(app);
    if (dynamic_cast<const CLI::RequiredError*>(&error))
        if (const CLI::Option* option = missingOption(chosen))
            return "falta " + option->get_name();
    if (const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&error))
        if (const std::vector<std::string> words = leftOver(chosen, *extras); !words.empty())
            return (words.size() > 1 ? "argumentos inesperados: " : "argumento inesperado: ") +
                   join(words);
    if (const auto* mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        if (const CLI::Option* option = optionWithoutValue(chosen, *mismatch))
            return option->get_name() + " precisa de um valor (" + option->get_type_name() + ")";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        if (const CLI::Option* option = optionGivenTooOften(chosen)) {
            const int most = option->get_items_expected_max();
            return most == 1 ? option->get_name() + " só pode ser dado uma vez"
                             : option->get_name() + " aceita no máximo " + std::to_string(most) +
                                   " valores";
        }
    if (dynamic_cast<const CLI::ExcludesError*>(&error))
        if (const auto [option, other] = excludingPair(chosen); option)
            return option->get_name() + " e " + other->get_name() + " não podem ser usados juntos";
    if (dynamic_cast<const CLI::ValidationError*>(&error))
        return error.what(); // our own validators' messages are Portuguese already
    return {};
}

} // namespace

void SetHelpLanguage(HelpLanguage language) { helpLanguage = language; }

std::string Help(const char* english, const char* portuguese) {
    return helpLanguage == HelpLanguage::English ? english : portuguese;
}

std::string UsageErrorText(const CLI::App& app, const CLI::Error& error) {
    const std::string known = knownErrorText(app, error);
    return known.empty() ? "uso incorreto\n" + std::string(error.what()) : known;
}

std::string UsageMessage(const std::string& text) {
    return std::string(kProgram) + ": " + text + "\nUse --help para mais informações.\n";
}

std::string WrapHelp(const std::string& text, std::size_t width) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        out += wrapLine(line, width) + "\n";
    if (!text.empty() && text.back() != '\n' && !out.empty())
        out.pop_back();
    return out;
}

std::size_t HelpWidth() {
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col >= 40)
        return size.ws_col;
    return 80;
}

WrappingFormatter::WrappingFormatter(std::size_t width) : width_(width) {
    if (helpLanguage == HelpLanguage::English)
        return;
    // Every word the parser writes into a help of ours (CLI/Formatter.hpp).
    // "Options", the options' group, is translated as its heading only
    // (make_group): each subcommand makes its help flag in that group before
    // it takes the program's defaults.
    for (const auto& [english, portuguese] : {std::pair{"Usage", "Uso"},
                                              {"OPTIONS", "OPÇÕES"},
                                              {"SUBCOMMAND", "COMANDO"},
                                              {"SUBCOMMANDS", "COMANDOS"},
                                              {"REQUIRED", "OBRIGATÓRIO"},
                                              {"Positionals", "Argumentos"},
                                              {"Options", "Opções"},
                                              {"TEXT", "TEXTO"},
                                              {"INT", "INTEIRO"},
                                              {"UINT", "INTEIRO"},
                                              {"Env", "Variável"},
                                              {"Needs", "Requer"},
                                              {"Excludes", "Exclui"}})
        label(english, portuguese);
}

std::string WrappingFormatter::make_group(std::string group, bool is_positional,
                                          std::vector<const CLI::Option*> opts) const {
    return CLI::Formatter::make_group(get_label(group), is_positional, std::move(opts));
}

// The parser pads an option's name to the description's column by bytes: a
// name with an accent ("OBRIGATÓRIO") would leave its description a column short.
std::string WrappingFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
    const std::string name = make_option_name(opt, is_positional) + make_option_opts(opt);
    std::ostringstream out;
    CLI::detail::format_help(out, name, make_option_desc(opt),
                             column_width_ + name.size() - characters(name));
    return out.str();
}

std::string WrappingFormatter::make_help(const CLI::App* app, std::string name,
                                         CLI::AppFormatMode mode) const {
    return WrapHelp(CLI::Formatter::make_help(app, std::move(name), mode), width_);
}

} // namespace qdb::cli
