// The rebuild's progress on standard error: a redrawn bar on a terminal, plain
// lines (one per title and per message) when the stream goes to a file or pipe
// or the terminal cannot move its cursor (TERM=dumb); there a message that
// follows a step of progress is written only when the whole percent moved on
// since the last line. Nothing is drawn after the final message.
#pragma once

#include "rebuild/run/RebuildProgress.h"

#include <iosfwd>
#include <string>

namespace qdb::cli {

class StderrProgress : public RebuildProgress {
public:
    // err takes the progress, out the closing success message. columns is the
    // terminal's width (terminal mode only).
    StderrProgress(std::ostream& err, std::ostream& out, bool terminal, int columns = 80);
    ~StderrProgress() override;

    void setTitle(const std::string& text) override;
    void setMessage(const std::string& text) override;
    void setProgress(int value) override;
    void processEvents() override {}
    void showSuccess(const std::string& text) override;
    bool stopRequested() override;
    // On a line of its own above the bar, which is then drawn again.
    void showNotice(const std::string& text) override;

    // Ends an open bar line, so that what follows starts on a line of its own.
    void finish();
    // The run failed or stopped: the bar line ends as it stands, and nothing is
    // drawn after it (the run's last updates would show it at 100 %).
    void endBar();

    // Whether standard error is a terminal that can redraw a line (TERM set and
    // not "dumb", as git and less judge it), and its width.
    static bool StderrTakesABar();
    static int StderrColumns();

private:
    void drawBar();

    std::ostream& err_;
    std::ostream& out_;
    bool terminal_;
    int columns_;
    std::string message_;
    int progress_ = 0;
    bool stepped_ = false;  // setProgress since the last message
    int lineProgress_ = -1; // the percent of the last line written (plain lines)
    bool barOpen_ = false;
    bool done_ = false;
};

// The text cut to at most width characters, never inside a UTF-8 sequence.
std::string CutToWidth(const std::string& text, int width);

} // namespace qdb::cli
