// Runs in child processes (forks of this one), each child taking one run
// after another: what one run writes to standard output and error, and its
// outcome, is collected apart from every other run's and handed back in the
// runs' order, so that nothing a process holds for one run (the signals, the
// streams, the current system) can mix two of them; what a child keeps from
// one run to the next is what a process keeps from one run to the next
// (drivers loaded, the key database's connection). A child that dies within
// a run (a source call that would not come back) takes only that run with it:
// the next runs go to another child. The libraries this process has loaded
// stay loaded in each child: nothing is executed again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qdb::cli {

struct ChildRun {
    int status = -1; // the exit status, or 128 + the signal that ended its child
    // Standard output and error; when this process's two are one file, out
    // holds both, in the order written, and err is empty; both empty when live.
    std::string out, err, outcome;
};

// Runs run(0) ... run(count - 1), at most atOnce at a time, over at most
// atOnce children with standard input from /dev/null; run gives the outcome
// and sets the exit status. live (atOnce 1): each run writes to this
// process's own standard output and error as it goes, as a run in this
// process would. done(i, child) is called in the order of i, as soon as i
// and every run before it have ended. On SIGINT or SIGTERM (StopSignals must
// be in place) the signal is passed on to the running children and nothing
// more is started; it returns once they have ended, done called for each
// that ran. This process must have no other thread: a child has only the one
// that forks.
void RunChildren(std::size_t count, int atOnce, bool live,
                 const std::function<std::string(std::size_t, int& status)>& run,
                 const std::function<void(std::size_t, const ChildRun&)>& done);

} // namespace qdb::cli
