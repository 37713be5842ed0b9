#include "cli/ChildRuns.h"

#include "cli/StopSignals.h"
#include "files/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// The child's standard output, error and outcome go to pipes of their own.
Running spawn(std::size_t index, const std::vector<std::string>& args) {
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // In the order of the targets, so that an end that happens to be one of
    // them is copied before it is replaced.
    posix_spawn_file_actions_adddup2(&actions, childEnds[0].get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnds[1].get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnds[2].get(), kOutcomeFd);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        child.pid = -1;
        child.reaped = true;
        child.run.status = 127;
        child.run.err = args[0] + ": " + std::strerror(error) + "\n";
        for (UniqueFd& end : child.pipes)
            end.reset();
    }
    return child;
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
                 const std::function<std::vector<std::string>(std::size_t)>& argsOf,
                 const std::function<void(std::size_t, const ChildRun&)>& done) {
    std::vector<Running> running;
    std::vector<std::optional<ChildRun>> ended(count);
    std::size_t next = 0, told = 0;
    int stopping = 0;
    const int signalFd = StopSignals::ReadableOnSignal();
    for (;;) {
        while (stopping == 0 && next < count && running.size() < static_cast<std::size_t>(atOnce)) {
            running.push_back(spawn(next, argsOf(next)));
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
            stopping = StopSignals::Received();
            for (const Running& child : running)
                kill(child.pid, stopping);
        }
        if (!polled)
            continue;
        for (std::size_t i = 1; i < watched.size(); ++i)
            if (watched[i].revents != 0)
                readFrom(*owners[i - 1].first, owners[i - 1].second);
    }
}

std::string OwnProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

} // namespace qdb::cli
