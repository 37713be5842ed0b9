// Several runs at once, each in a child process of its own (a fork of this
// one): what one writes to standard output and error, and its outcome, is
// collected apart from the others and handed back in the runs' order, so that
// nothing the process holds for one run (the signals, the streams, the current
// system) can mix two of them. The libraries this process has loaded stay
// loaded in each child: nothing is executed again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qdb::cli {

struct ChildRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    // Standard output and error; when this process's two are one file, out
    // holds both, in the order written, and err is empty.
    std::string out, err, outcome;
};

// Runs run(0) ... run(count - 1), at most atOnce at a time, each in a child
// with standard input from /dev/null; run gives the outcome and sets the exit
// status. done(i, child) is called in the order of i, as soon as i and every
// run before it have ended. On SIGINT or SIGTERM (StopSignals must be in
// place) the signal is passed on to the running children and nothing more is
// started; it returns once they have ended, done called for each that ran.
// This process must have no other thread: a child has only the one that forks.
void RunChildren(std::size_t count, int atOnce,
                 const std::function<std::string(std::size_t, int& status)>& run,
                 const std::function<void(std::size_t, const ChildRun&)>& done);

} // namespace qdb::cli
