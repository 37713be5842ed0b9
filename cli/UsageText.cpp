#include "cli/UsageText.h"

#include "cli/CommandSupport.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qdb::cli {

namespace {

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

std::string typedOrder(const std::string& reversed) {
    std::istringstream words(reversed);
    std::string ordered;
    for (std::string word; words >> word;)
        ordered = ordered.empty() ? word : word + " " + ordered;
    return ordered;
}

} // namespace

std::string UsageErrorText(const CLI::Error& error) {
    const std::string what = error.what();
    const std::string name = error.get_name();
    std::smatch m;
    if (name == "RequiredError" && std::regex_match(what, m, std::regex("(.+) is required")))
        return "falta " + m[1].str();
    // Named after the command it was found in, not after its kind.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError) &&
        std::regex_match(what, m,
                         std::regex("The following argument(s?) (?:was|were) not expected: (.*)")))
        // The parser lists them last first: put back in the order typed.
        return (m[1].length() ? "argumentos inesperados: " : "argumento inesperado: ") +
               typedOrder(m[2].str());
    if (name == "ArgumentMismatch" &&
        std::regex_match(what, m, std::regex("(\\S+): \\d+ required (\\S+) missing")))
        return m[1].str() + " precisa de um valor (" + m[2].str() + ")";
    if (name == "ExcludesError" && std::regex_match(what, m, std::regex("(\\S+) excludes (\\S+)")))
        return m[1].str() + " e " + m[2].str() + " não podem ser usados juntos";
    if (name == "ValidationError") // our own validators' messages are Portuguese already
        return what;
    return "uso incorreto\n" + what;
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

std::string WrappingFormatter::make_help(const CLI::App* app, std::string name,
                                         CLI::AppFormatMode mode) const {
    return WrapHelp(CLI::Formatter::make_help(app, std::move(name), mode), width_);
}

} // namespace qdb::cli
