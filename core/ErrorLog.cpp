// The error log shared by the windowed program and the command-line companion.
#include "core/ErrorReporter.h"
#include "core/Text.h"
#include "files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qdb {

namespace {

// UTC, so that entries keep their order across time zones and clock changes. The text has 20
// characters and fits the buffer.
std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// The error number comes as an argument because errno may change while the message is built.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error("Não foi possível gravar o registro de erros " + path.string() + " (" +
                             what + "): " + std::strerror(error));
}

} // namespace

// The detail is tidied before the test, so one made only of blanks and line breaks adds no empty
// line below the text.
void ErrorReporter::ReportErrorWithDetail(const std::string& text, const std::string& detail) {
    const std::string tidy = TidyReportText(detail); // a diagnostic may be padded
    ReportError(tidy.empty() ? text : text + "\n" + tidy);
}

fs::path ErrorLogPath() {
    return XdgBaseDir("XDG_STATE_HOME", ".local/state") / "sorvane" / "errors.log";
}

// Example: "a  \n\nb \n\n" becomes "a\n\nb"; empty lines between others stay, those at the end go.
std::string TidyReportText(const std::string& text) {
    std::string result;
    size_t start = 0;
    // "<=" lets an empty text, or the empty piece after a final "\n", pass through once; start
    // then exceeds the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // On a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // line is erased. The final erase of line breaks relies on the same wrap.
        line.erase(line.find_last_not_of(" \t\r") + 1);
        result += line;
        result += '\n';
        start = end + 1;
    }
    result.erase(result.find_last_not_of('\n') + 1);
    return result;
}

// Builds the whole entry in memory before opening the file. "a\nb" is written as the timestamp, "
// a", and then "b" on a line of its own behind four blanks, so a line that starts at the margin
// starts an entry.
void AppendToErrorLog(const std::string& text) {
    const fs::path path = ErrorLogPath();
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        Fail("criar a pasta", path, error.value());
    ::chmod(path.parent_path().c_str(), 0700);

    // One entry: the timestamp, then the text's lines, continuation lines indented.
    std::string entry = Timestamp() + " ";
    const std::string tidy = TidyReportText(text);
    for (char c : tidy) {
        entry += c;
        if (c == '\n')
            entry += "    ";
    }
    entry += '\n';

    // The mode counts only when the file is created; an existing log keeps its own.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("abrir", path, errno);
    // One write with O_APPEND: entries of several programs do not interleave.
    ssize_t written = ::write(fd, entry.data(), entry.size());
    // Saved before close, which may set errno itself.
    int writeError = errno;
    ::close(fd);
    // A short write sets no errno, so it is reported as a full disk.
    if (written != static_cast<ssize_t>(entry.size()))
        Fail("gravar", path, written < 0 ? writeError : ENOSPC);
}

// Read backwards a block at a time: a log of years is never read whole.
ErrorLogTail ReadErrorLogTail(size_t count) {
    ErrorLogTail tail;
    const fs::path path = ErrorLogPath();
    const files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT)
            tail.error = std::strerror(errno);
        return tail;
    }
    std::string text; // the end of the file, grown towards its start
    struct stat st {};
    off_t end = ::fstat(fd.get(), &st) == 0 ? st.st_size : 0;
    constexpr off_t kBlock = 64 * 1024;
    auto lineCount = [&text] {
        const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        return text.empty() || text.back() == '\n' ? breaks : breaks + 1;
    };
    while (end > 0 && lineCount() <= count) {
        const off_t start = std::max<off_t>(0, end - kBlock);
        std::string block(static_cast<size_t>(end - start), '\0');
        const ssize_t got = ::pread(fd.get(), block.data(), block.size(), start);
        if (got != static_cast<ssize_t>(block.size())) {
            tail.error = got < 0 ? std::strerror(errno) : "o arquivo mudou durante a leitura";
            return tail;
        }
        text.insert(0, block);
        end = start;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos)
            stop = text.size();
        tail.lines.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    // A line cut by the first block read is not whole: only whole ones count.
    if (end > 0 && !tail.lines.empty())
        tail.lines.erase(tail.lines.begin());
    if (tail.lines.size() > count)
        tail.lines.erase(tail.lines.begin(), tail.lines.end() - static_cast<std::ptrdiff_t>(count));
    return tail;
}

// Swallows every exception, including a lack of memory while the entry is built, so it can be
// called on the way out of a failure.
void LogWithoutFailing(const std::string& text) noexcept {
    try {
        AppendToErrorLog(text);
    } catch (...) {
    }
}

} // namespace qdb
