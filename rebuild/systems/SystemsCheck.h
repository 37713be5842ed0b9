// The checks of "Situação dos sistemas...": each system's key table counted
// and compared with its source (rebuild/KeyTableCheck.h, as quibel-keydb
// check does), one system after another on a thread of their own, so that
// the window never waits. Each system's outcome is handed to the window as
// its check ends. Like BackgroundRun, the thread owns all it uses: the window
// may give up on it (a cancel, a call that hangs) and go.
#pragma once

#include "rebuild/systems/SystemsStatus.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qdb {

class RunControl;

class SystemsCheck : public std::enable_shared_from_this<SystemsCheck> {
public:
    struct Params {
        std::filesystem::path settingsFile;
        std::string keyDatabaseDir;
        std::vector<std::string> systems;
        bool compare = true; // false: the key tables counted only
    };
    struct Outcome {
        std::size_t index = 0; // in Params::systems
        KeyTableSize size;
        std::string situation; // empty when not compared
    };
    // Each is called on the GUI thread, through post (callable from any thread).
    struct Window {
        std::function<void(std::function<void()>)> post;
        std::function<void(const Outcome&)> checked;
        std::function<void()> finished; // every system checked, or a call hung
    };

    static std::shared_ptr<SystemsCheck> Start(Params params, Window window);

    // Stops the check in progress (its source calls cancelled) and checks no
    // other; nothing more is handed to the window.
    void Cancel();

private:
    SystemsCheck(Params params, Window window);
    void Run() noexcept;
    Outcome CheckOne(std::size_t index);
    void Post(std::function<void(const Window&)> what);

    const Params params_;
    const Window window_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;              // guards what follows
    RunControl* current_ = nullptr; // the check in progress
    bool detached_ = false;
};

} // namespace qdb
