// Several commands at once, each a child process of its own: what one writes
// to standard output and error, and to a third pipe for its outcome, is
// collected apart from the others and handed back in the commands' order, so
// that nothing the processes share (the signals, the streams, the current
// system) can mix two of them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qdb::cli {

// The child's file descriptor that reaches ChildRun::outcome.
inline constexpr int kOutcomeFd = 3;

struct ChildRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err, outcome;
};

// Runs argsOf(0) ... argsOf(count - 1) (argv, the program first), at most
// atOnce at a time, standard input from /dev/null. done(i, run) is called in
// the order of i, as soon as i and every command before it have ended. On
// SIGINT or SIGTERM (StopSignals must be in place) the signal is passed on to
// the running children and nothing more is started; it returns once they
// have ended, done called for each that ran, in order.
void RunChildren(std::size_t count, int atOnce,
                 const std::function<std::vector<std::string>(std::size_t)>& argsOf,
                 const std::function<void(std::size_t, const ChildRun&)>& done);

// This program's own path, to run it again as a child.
std::string OwnProgram();

} // namespace qdb::cli
