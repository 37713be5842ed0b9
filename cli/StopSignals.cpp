#include "cli/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qdb::cli {

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previousInt {
}, previousTerm{};

// The self-pipe: made once and kept for the process's life, as a handler
// may still run while the handlers are put back.
int pipeEnds[2] = {-1, -1};

extern "C" void noteSignal(int signal) {
    received = signal;
    if (pipeEnds[1] >= 0) {
        const int saved = errno;
        [[maybe_unused]] const auto written = write(pipeEnds[1], "s", 1); // full: already readable
        errno = saved;
    }
}

} // namespace

StopSignals::StopSignals() {
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeEnds[0] = pipeEnds[1] = -1;
    char drained[64];
    while (pipeEnds[0] >= 0 && read(pipeEnds[0], drained, sizeof drained) > 0) {
    }
    received = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a driver's wait on its server is interrupted rather than
    // resumed, and the stop watcher cancels a call that waits on regardless.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

int StopSignals::Received() { return received; }

int StopSignals::ReadableOnSignal() { return pipeEnds[0]; }

void StopSignals::ForgetInChild() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int& end : pipeEnds) {
        if (end >= 0)
            close(end);
        end = -1;
    }
    received = 0;
}

} // namespace qdb::cli
