#include "cli/StopWatcher.h"

#include "cli/CommandSupport.h"
#include "cli/StderrProgress.h"
#include "cli/StopSignals.h"
#include "core/ErrorReporter.h"
#include "core/Text.h"
#include "files/Seams.h"
#include "rebuild/run/RunMessages.h"
#include "rebuild/settings/SystemRunSettings.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qdb::cli {

namespace {
using Clock = std::chrono::steady_clock;
// A stop is told within a second of the signal, with room for a loaded machine.
constexpr auto kPatience = std::chrono::milliseconds(600);

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}
} // namespace

StopWatcher::StopWatcher(RunControl& control, std::function<void(int)> leave)
    : control_(control), leave_(std::move(leave)),
      endingFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_(&StopWatcher::Watch, this) {}

StopWatcher::~StopWatcher() {
    ending_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(endingFd_.get(), &one, sizeof one);
    thread_.join();
}

// Sleeps until a signal, the command's end or the patience's deadline: a
// command's end is never held up by the watcher.
void StopWatcher::Watch() noexcept {
    const int signals = StopSignals::ReadableOnSignal();
    pollfd watched[2] = {{endingFd_.get(), POLLIN, 0}, {signals, POLLIN, 0}};
    bool cancelled = false;
    Clock::time_point deadline;
    while (!ending_) {
        int timeoutMs = -1;
        if (cancelled) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(left, 0));
        }
        // Once cancelled, only the deadline and the end matter.
        const nfds_t count = cancelled || signals < 0 ? 1 : 2;
        if (poll(watched, count, timeoutMs) < 0 && errno != EINTR)
            return; // cannot wait: the run still stops at its next step by itself
        if (watched[0].revents != 0)
            return;
        if (count == 2 && watched[1].revents != 0)
            drain(signals);
        const int signal = StopSignals::Received();
        if (signal == 0)
            continue;
        // Refused while the key table is replaced: asked again at the next
        // signal; the run itself stops at its next step.
        if (!cancelled && control_.Cancel()) {
            cancelled = true;
            deadline = Clock::now() + kPatience;
        } else if (cancelled && Clock::now() >= deadline && !ending_) {
            files::reachSeam("stop.given-up"); // the run did not end by itself in time
            leave_(signal);
            return;
        }
    }
}

SourceTimeouts SourceTimeoutsOf(const SettingsStore& settings, const std::string& system,
                                bool quiet) {
    const SystemRunSettings run = ReadSystemRunSettings(settings, system);
    if (const std::string& problem = run.problems.timeouts; !problem.empty()) {
        // A notice, not a failure: under -q cron would mail it on every run.
        if (!quiet)
            Tell(problem);
        LogWithoutFailing(problem);
    }
    return run.timeouts;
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
    std::cerr << EscapeControls(text, true) << '\n';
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
