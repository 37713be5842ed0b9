/*
 * Polls for a noted signal on a thread of its own and ends the process when the cancelled run does
 * not come back. The watcher first asks the RunControl to cancel, gives the run a short time to
 * return, then calls leave_ from the watching thread. The Leave functions write what the user must
 * know and end in LeaveNow, which skips normal shutdown.
 */
#include "cli/StopWatcher.h"

#include "cli/CommandSupport.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "core/ErrorReporter.h"
#include "rebuild/BackgroundRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qdb::cli {

namespace {
using Clock = std::chrono::steady_clock;
// A stop is told within a second of the signal, with room for a loaded machine.
constexpr auto kPatience = std::chrono::milliseconds(600);
// Counted from an accepted cancel: up to about 20 ms to see the signal, 600 ms of patience and one
// more tick make some 640 ms.
constexpr auto kTick = std::chrono::milliseconds(20);
} // namespace

// thread_ is the last member declared, so Watch starts only when control_, leave_ and ending_ are
// built; keep that order.
StopWatcher::StopWatcher(RunControl& control, std::function<void(int)> leave)
    : control_(control), leave_(std::move(leave)), thread_(&StopWatcher::Watch, this) {}

// The join may wait out one tick, as Watch looks at ending_ between sleeps.
StopWatcher::~StopWatcher() {
    ending_ = true;
    thread_.join();
}

void StopWatcher::Watch() noexcept {
    bool cancelled = false;
    Clock::time_point deadline;
    while (!ending_) {
        std::this_thread::sleep_for(kTick);
        const int signal = StopSignals::Received();
        if (signal == 0)
            continue;
        // Refused while the key table is replaced: asked again until that ends.
        if (!cancelled && control_.Cancel()) {
            cancelled = true;
            deadline = Clock::now() + kPatience;
        }
        // ending_ is read again because the run may have come back during the sleep.
        if (cancelled && Clock::now() > deadline && !ending_) {
            leave_(signal);
            return;
        }
    }
}

SourceTimeouts SourceTimeoutsOf(const SettingsStore& settings, const std::string& system) {
    SourceTimeouts timeouts = ReadSourceTimeouts(settings, system);
    if (!timeouts.problem.empty()) {
        std::cerr << kProgram << ": " << timeouts.problem << '\n';
        LogWithoutFailing(timeouts.problem);
    }
    return timeouts;
}

void LeaveStopped(const std::string& what) {
    // On a line of its own: the bar's line may be open.
    if (StderrProgress::StderrTakesABar())
        std::cerr << '\n';
    LeaveNow(Stopped(what));
}

void LeaveStuck(const RunControl& control, const std::string& what, const std::string& system,
                int status) {
    std::string text = "Não foi possível concluir " + what + " do sistema " + system;
    if (const auto overrun = control.Overrun())
        text += "\n" + TimeoutLine(*overrun, system);
    if (StderrProgress::StderrTakesABar())
        std::cerr << '\n';
    std::cerr << text << '\n';
    LogWithoutFailing(text);
    LeaveNow(status);
}

// _Exit runs no destructors and no atexit handlers, so the C++ and C streams are flushed by hand
// first.
void LeaveNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace qdb::cli
