#include "cli/StopSignals.h"

#include <csignal>

namespace qdb::cli {

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previousInt {
}, previousTerm{};

extern "C" void noteSignal(int signal) { received = signal; }

} // namespace

StopSignals::StopSignals() {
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

} // namespace qdb::cli
