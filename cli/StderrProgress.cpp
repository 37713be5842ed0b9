#include "cli/StderrProgress.h"

#include "cli/StopSignals.h"
#include "core/Text.h"
#include "rebuild/run/RunNotice.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qdb::cli {

namespace {
constexpr int kBarWidth = 30;

std::string percent(int value) {
    std::string text = std::to_string(value);
    return std::string(text.size() < 3 ? 3 - text.size() : 0, ' ') + text + "%";
}
} // namespace

std::string CutToWidth(const std::string& text, int width) {
    return Utf8Prefix(text, static_cast<std::size_t>(std::max(width, 0)));
}

StderrProgress::StderrProgress(std::ostream& err, std::ostream& out, bool terminal, int columns)
    : err_(err), out_(out), terminal_(terminal), columns_(std::max(columns, 20)) {}

StderrProgress::~StderrProgress() { finish(); }

bool StderrProgress::StderrTakesABar() {
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) == 1 && term && *term && std::string_view(term) != "dumb";
}

int StderrProgress::StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// A title or message names the system or a table as the source gave it: its
// control characters are written out, never obeyed by the terminal.
void StderrProgress::setTitle(const std::string& title) {
    if (done_)
        return;
    const std::string text = EscapeControls(title);
    if (terminal_) {
        err_ << "\r\033[K" + CutToWidth(text, columns_ - 1) + '\n';
        barOpen_ = false;
        drawBar();
    } else if (!text.empty()) {
        err_ << text + '\n' << std::flush;
    }
}

void StderrProgress::setMessage(const std::string& text) {
    if (done_)
        return;
    message_ = EscapeControls(text);
    if (terminal_) {
        drawBar();
        return;
    }
    // A file or pipe takes one step's line per whole percent: thousands of
    // tables would write (and flush) a line each.
    const bool sameStep = stepped_ && progress_ == lineProgress_;
    stepped_ = false;
    if (text.empty() || sameStep)
        return;
    // One write a line: standard error writes each piece at once.
    err_ << "[" + percent(progress_) + "] " + message_ + '\n' << std::flush;
    lineProgress_ = progress_;
}

void StderrProgress::setProgress(int value) {
    if (done_)
        return;
    progress_ = std::clamp(value, 0, 100);
    stepped_ = true;
    if (terminal_)
        drawBar();
}

void StderrProgress::drawBar() {
    const int filled = progress_ * kBarWidth / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                       "] " + percent(progress_);
    if (!message_.empty())
        line += " " + message_;
    // Clearing to the end of the line removes what a longer message left.
    err_ << "\r\033[K" + CutToWidth(line, columns_ - 1) << std::flush;
    barOpen_ = true;
}

void StderrProgress::finish() {
    if (barOpen_) {
        err_ << '\n' << std::flush;
        barOpen_ = false;
    }
}

void StderrProgress::showSuccess(const std::string& text) {
    // The work is done: the bar shows it whole, and the run's last updates
    // (100%, an empty message) would only draw it again under the message.
    if (barOpen_) {
        progress_ = 100;
        drawBar();
    }
    done_ = true;
    finish();
    out_ << text << '\n' << std::flush;
}

void StderrProgress::showNotice(const std::string& text) {
    const bool redraw = barOpen_;
    if (barOpen_)
        err_ << "\r\033[K";
    WriteRunNotice(text, err_);
    if (redraw)
        drawBar();
}

bool StderrProgress::stopRequested() {
    const bool stop = StopSignals::Received() != 0;
    if (stop)
        endBar();
    return stop;
}

void StderrProgress::endBar() {
    finish();
    done_ = true;
}

} // namespace qdb::cli
