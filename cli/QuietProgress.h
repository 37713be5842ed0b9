// A progress that shows nothing, for a check whose standard error is not a
// terminal (cron mails whatever a job prints) and for -q, still stopped by
// SIGINT / SIGTERM. With -q a notice goes to the error log only.
#pragma once

#include "cli/StopSignals.h"
#include "rebuild/run/RebuildProgress.h"

namespace qdb::cli {

class QuietProgress : public RebuildProgress {
public:
    explicit QuietProgress(bool noticesToLogOnly = false) : noticesToLogOnly_(noticesToLogOnly) {}
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
    bool stopRequested() override { return StopSignals::Received() != 0; }
    void showNotice(const std::string& text) override;

private:
    bool noticesToLogOnly_;
};

} // namespace qdb::cli
