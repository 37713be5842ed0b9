// SIGINT and SIGTERM during a command: noted, so that a long run stops at its
// next safe point instead of dying in the middle of a step (StopWatcher cancels
// a source call that would keep it from getting there).
#pragma once

namespace qdb::cli {

class StopSignals {
public:
    StopSignals();  // installs the handlers
    ~StopSignals(); // puts the previous ones back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal received (SIGINT, SIGTERM), or 0.
    static int Received();
    // Becomes readable when a signal is received (a self-pipe the handler
    // writes to), so that a watcher waits on it instead of looking now and
    // then. Never closed; -1 if it could not be made.
    static int ReadableOnSignal();
    // In a child just forked: the parent's self-pipe and handlers are not
    // the child's; a signal ends it, as it would any program, until it puts
    // StopSignals of its own in place.
    static void ForgetInChild();
};

} // namespace qdb::cli
