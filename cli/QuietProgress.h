// A progress that shows nothing, for a check whose standard error is not a
// terminal (cron mails whatever a job prints), still stopped by SIGINT / SIGTERM.
#pragma once

#include "cli/StopSignals.h"
#include "rebuild/RebuildProgress.h"

namespace qdb::cli {

class QuietProgress : public RebuildProgress {
public:
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
    bool stopRequested() override { return StopSignals::Received() != 0; }
};

} // namespace qdb::cli
