/*
 * Runs the checks on a thread of its own and passes each outcome to the window through its post
 * function. Run takes the systems in order, CheckOne counts the key table and, if asked, compares
 * it with the source, and Post queues the result. The mutex covers current_ and detached_, which
 * Cancel, the checking thread and the handler for a hung call share; once detached_ is set,
 * nothing queued earlier or later reaches the window through Post.
 */
#include "rebuild/systems/SystemsCheck.h"

#include "core/ErrorReporter.h"
#include "core/RunThreads.h"
#include "core/SettingsStore.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/BackgroundRun.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/settings/SystemRunSettings.h"

#include <utility>

namespace qdb {

namespace {

// A check's progress is its row: nothing to show (its stop is its RunControl's).
class CheckProgress final : public RebuildProgress {
public:
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
};

// Why a check failed goes into its row, and into the error log as a check's
// failures always do.
class CheckReporter final : public ErrorReporter {
public:
    std::string said;
    // Only the first error is kept for the row, while each one is logged.
    void ReportError(const std::string& text) override {
        LogWithoutFailing(text);
        if (said.empty())
            said = text;
    }
};

} // namespace

SystemsCheck::SystemsCheck(Params params, Window window)
    : params_(std::move(params)), window_(std::move(window)) {}

std::shared_ptr<SystemsCheck> SystemsCheck::Start(Params params, Window window) {
    std::shared_ptr<SystemsCheck> check(new SystemsCheck(std::move(params), std::move(window)));
    // The lambda's copy of the pointer keeps the object alive until Run returns, even if the
    // window has dropped its own.
    RunThreads::Start([check] { check->Run(); });
    return check;
}

void SystemsCheck::Cancel() {
    // Set before waiting for the lock, so that Run starts no further system in the meantime.
    stop_ = true;
    std::lock_guard lock(mutex_);
    detached_ = true;
    if (current_)
        current_->Cancel();
}

void SystemsCheck::Run() noexcept {
    for (std::size_t index = 0; index < params_.systems.size() && !stop_; ++index) {
        Outcome outcome;
        try {
            outcome = CheckOne(index);
        } catch (const std::exception& failure) { // a settings file gone bad meanwhile
            // One system's exception must not end the loop, nor leave this noexcept function,
            // which would terminate the program. The row gets the exception's text and the next
            // system is checked.
            LogWithoutFailing(failure.what());
            outcome.index = index;
            outcome.size.reason = failure.what();
            if (params_.compare)
                outcome.situation = SituationText(KeyTableCheckResult{}, failure.what());
        }
        if (stop_)
            break; // cancelled, or given up on: the row keeps what it said
        Post([outcome](const Window& window) { window.checked(outcome); });
    }
    Post([](const Window& window) { window.finished(); });
}

SystemsCheck::Outcome SystemsCheck::CheckOne(std::size_t index) {
    const std::string& system = params_.systems[index];
    SettingsStore settings(params_.settingsFile);
    Outcome outcome;
    outcome.index = index;
    outcome.size =
        ReadKeyTableSize(settings, params_.keyDatabaseDir, RebuildRun::KeyTableName(system));
    // Counting alone needs no source, so the run settings are not read and the situation stays
    // empty.
    if (!params_.compare)
        return outcome;
    const SystemRunSettings run = ReadSystemRunSettings(settings, system);
    LogRunSettingsProblems(run.problems);
    // A call that does not come back even when cancelled: the row says so
    // and the checks end there; the thread ends whenever the call returns.
    RunControl control(
        {run.timeouts.login, run.timeouts.query}, [this, stuck = outcome, system]() mutable {
            // Ends the loop in Run should the stuck call return after all.
            stop_ = true;
            std::lock_guard lock(mutex_);
            // current_ is null before the check is registered and after it ends; the text then has
            // no timeout line.
            const auto overrun = current_ ? current_->Overrun() : std::nullopt;
            stuck.situation =
                SituationText(KeyTableCheckResult{}, overrun ? TimeoutLine(*overrun, system) : "");
            if (detached_)
                return;
            // Does not use Post, because this handler must set detached_ itself before showing the
            // row: whatever the checking thread queues afterwards is then dropped, and finished is
            // not called twice.
            window_.post([self = shared_from_this(), stuck] {
                {
                    std::lock_guard lock(self->mutex_);
                    if (self->detached_)
                        return;
                    self->detached_ = true;
                }
                self->window_.checked(stuck);
                self->window_.finished();
            });
        });
    {
        std::lock_guard lock(mutex_);
        current_ = &control;
    }
    CheckProgress progress;
    CheckReporter reporter;
    KeyTableCheckResult result;
    {
        const RunControl::Scope controlled(control);
        result = CheckKeyTable(settings, reporter, progress, system, params_.keyDatabaseDir, false,
                               run.catalogConnections, run.timeouts, run.catalogMethod);
    }
    {
        // control is a local object, so the pointer is cleared under the lock before it goes out
        // of scope; otherwise Cancel could call into a destroyed object.
        std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
    if (result.status == KeyTableCheckResult::Stopped)
        stop_ = true;
    std::string reason = reporter.said;
    // A timeout that did not end the checks is added to the reported error as a further line,
    // which SituationText later joins into one.
    if (const auto overrun = control.Overrun(); overrun && !stop_)
        reason += "\n" + TimeoutLine(*overrun, system);
    outcome.situation = SituationText(result, reason);
    return outcome;
}

void SystemsCheck::Post(std::function<void(const Window&)> what) {
    // Under the lock: the window cannot go while its call is being queued.
    std::lock_guard lock(mutex_);
    if (detached_)
        return;
    // The lock is held here and is not recursive, so post must queue the call rather than run it
    // at once.
    window_.post([self = shared_from_this(), what = std::move(what)] {
        {
            // Checked again because Cancel may have come while the call was queued. The lock is
            // released before the window is called, so its handler may itself call Cancel.
            std::lock_guard lock(self->mutex_);
            if (self->detached_)
                return;
        }
        what(self->window_);
    });
}

} // namespace qdb
