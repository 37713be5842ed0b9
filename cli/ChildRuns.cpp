#include "cli/ChildRuns.h"

#include "cli/CommandSupport.h"
#include "cli/StopSignals.h"
#include "files/Seams.h"
#include "files/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qdb::cli {

namespace {

using files::UniqueFd;

// One running child: the parent's ends of its three pipes, each read to its end.
struct Running {
    std::size_t index = 0;
    pid_t pid = -1;
    UniqueFd pipes[3]; // standard output, standard error, the outcome
    ChildRun run;
    bool reaped = false;

    std::string& textOf(int which) {
        return which == 0 ? run.out : which == 1 ? run.err : run.outcome;
    }
    bool pipesClosed() const { return !pipes[0] && !pipes[1] && !pipes[2]; }
};

// In the child: its standard output, error and outcome to its pipes, the
// run, and the end of the process without the parent's exit handlers.
[[noreturn]] void runInChild(std::size_t index, UniqueFd (&ends)[3], bool oneStream,
                             const std::function<std::string(std::size_t, int&)>& run) {
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input >= 0)
        ::dup2(input, STDIN_FILENO);
    ::dup2(ends[0].get(), STDOUT_FILENO);
    ::dup2(ends[oneStream ? 0 : 1].get(), STDERR_FILENO);
    StopSignals::ForgetInChild();
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    int status = 1;
    std::string outcome;
    try {
        outcome = run(index, status);
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << '\n';
        status = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    for (std::size_t at = 0; at < outcome.size();) {
        const ssize_t put = ::write(ends[2].get(), outcome.data() + at, outcome.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        at += static_cast<std::size_t>(put);
    }
    std::_Exit(status);
}

Running start(std::size_t index, bool oneStream,
              const std::function<std::string(std::size_t, int&)>& run) {
    Running child;
    child.index = index;
    UniqueFd childEnds[3];
    for (int which = 0; which < 3; ++which) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        child.pipes[which].reset(ends[0]);
        childEnds[which].reset(ends[1]);
    }
    // What the streams hold now is the parent's: not written again by the child.
    std::cout.flush();
    std::cerr.flush();
    // A stop passed on to the child as it starts stays pending until the child
    // has forgotten the handlers it inherited, instead of being taken by one
    // of them and then forgotten with it: it then ends the child.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    child.pid = ::fork();
    if (child.pid == 0)
        runInChild(index, childEnds, oneStream, run);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child.pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
    return child; // the child's ends closed here: its pipes end with it
}

// Standard output and error are one file (a terminal, "2>&1"): a child then
// writes both to one pipe, so that its lines keep the order it wrote them in.
bool oneFile(int a, int b) {
    struct stat first {
    }, second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void readFrom(Running& child, int which) {
    char buffer[65536];
    const ssize_t got = read(child.pipes[which].get(), buffer, sizeof buffer);
    if (got > 0)
        child.textOf(which).append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
        child.pipes[which].reset();
}

void reap(Running& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    child.reaped = true;
}

} // namespace

void RunChildren(std::size_t count, int atOnce,
                 const std::function<std::string(std::size_t, int& status)>& run,
                 const std::function<void(std::size_t, const ChildRun&)>& done) {
    std::vector<Running> running;
    std::vector<std::optional<ChildRun>> ended(count);
    std::size_t next = 0, told = 0;
    int stopping = 0;
    const int signalFd = StopSignals::ReadableOnSignal();
    const bool oneStream = oneFile(STDOUT_FILENO, STDERR_FILENO);
    for (;;) {
        while (stopping == 0 && next < count && running.size() < static_cast<std::size_t>(atOnce)) {
            running.push_back(start(next, oneStream, run));
            ++next;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (it->pipesClosed() && !it->reaped)
                reap(*it);
            if (it->reaped) {
                ended[it->index] = std::move(it->run);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        for (; told < count && ended[told]; ++told)
            done(told, *ended[told]);
        if (running.empty() && (stopping != 0 || next == count))
            break;
        if (running.empty())
            continue;

        std::vector<pollfd> watched;
        std::vector<std::pair<Running*, int>> owners; // watched[i + 1]'s child and pipe
        watched.push_back({signalFd, POLLIN, 0});
        for (Running& child : running)
            for (int which = 0; which < 3; ++which)
                if (child.pipes[which]) {
                    watched.push_back({child.pipes[which].get(), POLLIN, 0});
                    owners.emplace_back(&child, which);
                }
        const bool polled = poll(watched.data(), watched.size(), -1) >= 0;
        if (!polled && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        const bool signalled = polled && (watched[0].revents & POLLIN) != 0;
        if (signalled) {
            char drained[64];
            while (read(signalFd, drained, sizeof drained) > 0) {
            }
        }
        // Each child stops as a run of its own does; a second signal is passed on too.
        if (StopSignals::Received() != 0 && (signalled || stopping == 0)) {
            const bool first = stopping == 0;
            stopping = StopSignals::Received();
            for (const Running& child : running)
                kill(child.pid, stopping);
            if (first)
                files::reachSeam("all.passed-on");
        }
        if (!polled)
            continue;
        for (std::size_t i = 1; i < watched.size(); ++i)
            if (watched[i].revents != 0)
                readFrom(*owners[i - 1].first, owners[i - 1].second);
    }
}

} // namespace qdb::cli
