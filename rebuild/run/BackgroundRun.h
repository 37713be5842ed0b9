// A rebuild run on a thread of its own, for the window: the run's ODBC work
// never holds up the event loop. The run's progress is kept here for the
// window to show when it repaints (at most a few times a second, however fast
// the run goes); what needs the user (an error, the closing message) is handed
// to the GUI thread and the run waits for it, so that nothing goes on
// behind a box the user has not answered. The thread owns everything it uses, its own settings
// store included, so the window may give up on it (a cancel, a call that hangs) and go: the thread
// then ends by itself, replacing nothing, whenever its call returns.
#pragma once

#include "odbc/Session.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/settings/CatalogMethod.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qdb {

class BackgroundRun : public std::enable_shared_from_this<BackgroundRun> {
public:
    struct Params {
        std::filesystem::path settingsFile;
        std::string currentSystem;
        std::string keyDatabaseDir;
        bool utilizaNerix = false;
        int catalogConnections = 1;
        CatalogMethod catalogMethod = CatalogMethod::Auto;
        modQODBC::Session::Timeouts timeouts;
    };
    // What the run asks of the window; each is called on the GUI thread.
    struct Window {
        // Runs a function on the GUI thread later (a queued call); called from any thread.
        std::function<void(std::function<void()>)> post;
        std::function<void(const std::string& text, const std::string& detail)> report;
        std::function<void(const std::string& text)> success;
        // The run ended: its outcome, and a failure that no caller handles (a
        // settings store failure), if any.
        std::function<void(bool sucesso, std::exception_ptr failure)> finished;
        // A call overran its limit and did not come back when cancelled.
        std::function<void()> stuck;
    };
    // What the window shows, with a count that changes with every update.
    struct Shown {
        std::string title = "Processando ...";
        std::string message = "Conectando com o Sorvil.MDB";
        int progress = 0;
        std::uint64_t updates = 0;
    };

    static std::shared_ptr<BackgroundRun> Start(Params params, Window window);
    ~BackgroundRun();

    Shown Latest() const;
    RunControl& Control() { return control_; }
    // The window is going: nothing more is handed to it, and a run waiting on
    // it goes on as if the user had answered.
    void Detach();

private:
    class Progress;
    class Reporter;
    BackgroundRun(Params params, Window window);
    void Run() noexcept;
    // Calls what on the GUI thread and waits until it returned (or the window went).
    void OnWindow(std::function<void(const Window&)> what);
    void Update(const std::function<void(Shown&)>& change);

    // Hands what to the GUI thread unless the window went.
    void Post(std::function<void(const Window&)> what);

    const Params params_;
    const Window window_;
    mutable std::mutex mutex_; // guards what follows
    std::condition_variable answered_;
    Shown shown_;
    bool detached_ = false;
    // Last: its watch thread, which may post, ends before the rest goes.
    RunControl control_;
};

} // namespace qdb
