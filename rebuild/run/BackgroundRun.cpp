#include "rebuild/run/BackgroundRun.h"

#include "core/ErrorReporter.h"
#include "core/RunThreads.h"
#include "core/SettingsStore.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RebuildRun.h"
#include "rebuild/run/RunMessages.h"

#include <utility>

namespace qdb {

using modQODBC::CallWatch;

// The run's progress, kept for the window to pull.
class BackgroundRun::Progress final : public RebuildProgress {
public:
    explicit Progress(BackgroundRun& run) : run_(run) {}
    void setTitle(const std::string& text) override {
        run_.Update([&](Shown& shown) { shown.title = text; });
    }
    void setMessage(const std::string& text) override {
        run_.Update([&](Shown& shown) { shown.message = text; });
    }
    void setProgress(int value) override {
        run_.Update([&](Shown& shown) { shown.progress = value; });
    }
    void processEvents() override {} // the window repaints on its own thread
    void showSuccess(const std::string& text) override {
        run_.OnWindow([text](const Window& window) { window.success(text); });
    }

private:
    BackgroundRun& run_;
};

// The run's failures, shown by the window's reporter. After a cancel the
// cancel is what the user hears; a call past its limit says so below the failure.
class BackgroundRun::Reporter final : public ErrorReporter {
public:
    explicit Reporter(BackgroundRun& run) : run_(run) {}
    void ReportError(const std::string& text) override { ReportErrorWithDetail(text, ""); }
    void ReportErrorWithDetail(const std::string& text, const std::string& detail) override {
        if (run_.control_.StopRequested())
            return;
        std::string shown = text;
        if (const auto overrun = run_.control_.Overrun())
            shown += "\n" + TimeoutLine(*overrun, run_.params_.currentSystem);
        run_.OnWindow([shown, detail](const Window& window) { window.report(shown, detail); });
    }

private:
    BackgroundRun& run_;
};

BackgroundRun::BackgroundRun(Params params, Window window)
    : params_(std::move(params)), window_(std::move(window)),
      control_({params_.timeouts.login, params_.timeouts.query},
               [this] { Post([](const Window& shown) { shown.stuck(); }); }) {}

BackgroundRun::~BackgroundRun() = default;

std::shared_ptr<BackgroundRun> BackgroundRun::Start(Params params, Window window) {
    std::shared_ptr<BackgroundRun> run(new BackgroundRun(std::move(params), std::move(window)));
    // The thread keeps the run alive: the window may go first.
    RunThreads::Start([run] { run->Run(); });
    return run;
}

void BackgroundRun::Run() noexcept {
    bool sucesso = false;
    std::exception_ptr failure;
    {
        const RunControl::Scope controlled(control_);
        try {
            SettingsStore settings(params_.settingsFile);
            Progress progress(*this);
            Reporter reporter(*this);
            RebuildRun run(settings, reporter, progress, params_.currentSystem,
                           params_.keyDatabaseDir, params_.utilizaNerix);
            run.setCatalogConnections(params_.catalogConnections);
            run.setCatalogMethod(params_.catalogMethod);
            run.setSourceTimeouts(params_.timeouts);
            run.ExecutaAtualizacao();
            sucesso = run.Sucesso();
        } catch (...) {
            failure = std::current_exception();
        }
    } // the connections are closed here, on this thread
    Post([sucesso, failure](const Window& window) { window.finished(sucesso, failure); });
}

BackgroundRun::Shown BackgroundRun::Latest() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void BackgroundRun::Update(const std::function<void(Shown&)>& change) {
    std::lock_guard lock(mutex_);
    change(shown_);
    ++shown_.updates;
}

void BackgroundRun::Detach() {
    {
        std::lock_guard lock(mutex_);
        detached_ = true;
    }
    answered_.notify_all();
}

void BackgroundRun::Post(std::function<void(const Window&)> what) {
    // Under the lock: the window cannot go while its call is being queued.
    std::lock_guard lock(mutex_);
    if (detached_)
        return;
    auto self = shared_from_this();
    window_.post([self, what = std::move(what)] {
        {
            std::lock_guard lock(self->mutex_);
            if (self->detached_)
                return;
        }
        what(self->window_);
    });
}

void BackgroundRun::OnWindow(std::function<void(const Window&)> what) {
    auto done = std::make_shared<bool>(false);
    Post([this, done, what = std::move(what)](const Window& window) {
        // However what ends (a failure of the reporter unwinds it), the run goes on.
        struct Answered {
            BackgroundRun* run;
            std::shared_ptr<bool> done;
            ~Answered() {
                {
                    std::lock_guard lock(run->mutex_);
                    *done = true;
                }
                run->answered_.notify_all();
            }
        } answered{this, done};
        what(window);
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return *done || detached_; });
}

} // namespace qdb
