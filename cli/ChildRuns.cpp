#include "cli/ChildRuns.h"

#include "cli/CommandSupport.h"
#include "cli/StopSignals.h"
#include "files/Seams.h"
#include "files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qdb::cli {

namespace {

using files::UniqueFd;
using Run = std::function<std::string(std::size_t, int&)>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

sigset_t stopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

// A run as it goes to a child: its index, with room for the three ends it
// writes to (standard output, standard error, the outcome).
struct RunMessage {
    explicit RunMessage(std::size_t& index) : data{&index, sizeof index} {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    RunMessage(const RunMessage&) = delete; // the message points into itself
    RunMessage& operator=(const RunMessage&) = delete;

    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int[3]))] = {};
    msghdr message{};
};

bool sendRun(int socket, std::size_t index, const int (&ends)[3]) {
    RunMessage run(index);
    cmsghdr* fds = CMSG_FIRSTHDR(&run.message);
    fds->cmsg_level = SOL_SOCKET;
    fds->cmsg_type = SCM_RIGHTS;
    fds->cmsg_len = CMSG_LEN(sizeof ends);
    std::memcpy(CMSG_DATA(fds), ends, sizeof ends);
    ssize_t sent;
    while ((sent = sendmsg(socket, &run.message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(sizeof index);
}

// In the child: the next run, or false once the parent has no more.
bool receiveRun(int socket, std::size_t& index, int (&ends)[3]) {
    RunMessage run(index);
    ssize_t got;
    while ((got = recvmsg(socket, &run.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* fds = CMSG_FIRSTHDR(&run.message);
    if (got != static_cast<ssize_t>(sizeof index) || !fds || fds->cmsg_type != SCM_RIGHTS ||
        fds->cmsg_len != CMSG_LEN(sizeof ends))
        return false;
    std::memcpy(ends, CMSG_DATA(fds), sizeof ends);
    return true;
}

void writeWhole(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        at += static_cast<std::size_t>(put);
    }
}

// In the child: one run after another, as the parent hands them over, each
// with its own standard output and error; between runs both go to
// /dev/null, so that the parent sees the end of a run's streams. Ends without
// the parent's exit handlers.
[[noreturn]] void serveInChild(int socket, const Run& run) {
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0)
        ::dup2(nowhere, STDIN_FILENO);
    StopSignals::ForgetInChild();
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    std::size_t index = 0;
    int ends[3];
    while (receiveRun(socket, index, ends)) {
        ::dup2(ends[0], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        std::cout.clear();
        std::cerr.clear();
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
        std::fflush(nullptr);
        writeWhole(ends[2], outcome);
        ::close(ends[2]);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
        }
        if (send(socket, &status, sizeof status, MSG_NOSIGNAL) != sizeof status)
            break;
    }
    std::_Exit(0);
}

// A child and, while it has one, its run: the parent's ends of the run's
// pipes, each read to its end.
struct Child {
    pid_t pid = -1;
    UniqueFd socket; // closed once the child has ended
    bool busy = false;
    bool statusKnown = false; // the run's status has come, or the child ended within it
    std::size_t index = 0;
    UniqueFd pipes[3]; // standard output, standard error, the outcome
    ChildRun run;

    std::string& textOf(int which) {
        return which == 0 ? run.out : which == 1 ? run.err : run.outcome;
    }
    bool pipesClosed() const { return !pipes[0] && !pipes[1] && !pipes[2]; }
};

std::unique_ptr<Child> startChild(const Run& run,
                                  const std::vector<std::unique_ptr<Child>>& others) {
    auto child = std::make_unique<Child>();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        fail("socketpair");
    child->socket.reset(ends[0]);
    UniqueFd childEnd(ends[1]);
    // What the streams hold now is the parent's: not written again by the child.
    std::cout.flush();
    std::cerr.flush();
    // A stop passed on to the child as it starts stays pending until the child
    // has forgotten the handlers it inherited, instead of being taken by one
    // of them and then forgotten with it: it then ends the child.
    const sigset_t stops = stopSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    child->pid = ::fork();
    if (child->pid == 0) {
        // The other children's ends are the parent's: a copy kept here would
        // keep a child from seeing that the parent has no more for it.
        child->socket.reset();
        for (const auto& other : others) {
            other->socket.reset();
            for (UniqueFd& pipe : other->pipes)
                pipe.reset();
        }
        serveInChild(childEnd.get(), run);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child->pid < 0) {
        errno = forkError;
        fail("fork");
    }
    return child;
}

// Hands run index to the child; false when the child has already ended.
bool give(Child& child, std::size_t index, bool live, bool oneStream) {
    child.index = index;
    child.run = {};
    child.statusKnown = false;
    UniqueFd writeEnds[3];
    for (int which = 0; which < 3; ++which) {
        if ((live && which < 2) || (oneStream && which == 1))
            continue;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            fail("pipe");
        child.pipes[which].reset(ends[0]);
        writeEnds[which].reset(ends[1]);
    }
    const int out = live ? STDOUT_FILENO : writeEnds[0].get();
    const int err = live ? STDERR_FILENO : oneStream ? out : writeEnds[1].get();
    const int handed[3] = {out, err, writeEnds[2].get()};
    child.busy = sendRun(child.socket.get(), index, handed);
    if (!child.busy)
        for (UniqueFd& pipe : child.pipes)
            pipe.reset();
    return child.busy; // the child's ends closed here: the run's pipes end with it
}

// Standard output and error are one file (a terminal, "2>&1"): a child then
// writes both to one pipe, so that its lines keep the order it wrote them in.
bool oneFile(int a, int b) {
    struct stat first {
    }, second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void readFrom(Child& child, int which) {
    char buffer[65536];
    const ssize_t got = read(child.pipes[which].get(), buffer, sizeof buffer);
    if (got > 0)
        child.textOf(which).append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
        child.pipes[which].reset();
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The child says its run's status; its socket's end is the child's end, which
// ends its run, if any, with the child's exit status.
void hearFrom(Child& child) {
    int status = 0;
    ssize_t got;
    while ((got = recv(child.socket.get(), &status, sizeof status, 0)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof status) && child.busy) {
        child.run.status = status;
        child.statusKnown = true;
        return;
    }
    if (got > 0)
        return;
    child.socket.reset();
    const int ended = reap(child.pid);
    if (child.busy && !child.statusKnown) {
        child.run.status = ended;
        child.statusKnown = true;
    }
}

} // namespace

void RunChildren(std::size_t count, int atOnce, bool live, const Run& run,
                 const std::function<void(std::size_t, const ChildRun&)>& done) {
    std::vector<std::unique_ptr<Child>> children;
    std::vector<std::optional<ChildRun>> ended(count);
    std::size_t next = 0, told = 0;
    int stopping = 0;
    const int signalFd = StopSignals::ReadableOnSignal();
    const bool oneStream = oneFile(STDOUT_FILENO, STDERR_FILENO);
    for (;;) {
        for (auto it = children.begin(); it != children.end();) {
            Child& child = **it;
            if (child.busy && child.statusKnown && child.pipesClosed()) {
                ended[child.index] = std::move(child.run);
                child.busy = false;
            }
            it = child.busy || child.socket ? it + 1 : children.erase(it);
        }
        for (; told < count && ended[told]; ++told)
            done(told, *ended[told]);
        while (stopping == 0 && next < count) {
            Child* idle = nullptr;
            for (const auto& child : children)
                if (!child->busy && child->socket)
                    idle = child.get();
            const auto alive = std::count_if(children.begin(), children.end(),
                                             [](const auto& child) { return bool(child->socket); });
            if (!idle && alive < atOnce) {
                children.push_back(startChild(run, children));
                idle = children.back().get();
            }
            if (!idle)
                break;
            if (give(*idle, next, live, oneStream)) {
                ++next;
            } else {
                // It has ended, or cannot take a run: another takes it.
                kill(idle->pid, SIGKILL);
                hearFrom(*idle);
            }
        }
        const bool anyBusy = std::any_of(children.begin(), children.end(),
                                         [](const auto& child) { return child->busy; });
        if (!anyBusy && (stopping != 0 || next == count))
            break;

        std::vector<pollfd> watched;
        std::vector<std::pair<Child*, int>> owners; // watched[i + 1]'s child and pipe (3: socket)
        watched.push_back({signalFd, POLLIN, 0});
        for (const auto& child : children) {
            if (child->socket) {
                watched.push_back({child->socket.get(), POLLIN, 0});
                owners.emplace_back(child.get(), 3);
            }
            for (int which = 0; which < 3; ++which)
                if (child->pipes[which]) {
                    watched.push_back({child->pipes[which].get(), POLLIN, 0});
                    owners.emplace_back(child.get(), which);
                }
        }
        const bool polled = poll(watched.data(), watched.size(), -1) >= 0;
        if (!polled && errno != EINTR)
            fail("poll");
        const bool signalled = polled && (watched[0].revents & POLLIN) != 0;
        if (signalled) {
            char drained[64];
            while (read(signalFd, drained, sizeof drained) > 0) {
            }
        }
        // Each run stops as a run of its own does; a second signal is passed on too.
        if (StopSignals::Received() != 0 && (signalled || stopping == 0)) {
            const bool first = stopping == 0;
            stopping = StopSignals::Received();
            for (const auto& child : children)
                if (child->busy && child->socket)
                    kill(child->pid, stopping);
            if (first)
                files::reachSeam("all.passed-on");
        }
        if (!polled)
            continue;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            auto [child, which] = owners[i - 1];
            if (which == 3) {
                if (child->socket)
                    hearFrom(*child);
            } else if (child->pipes[which]) {
                readFrom(*child, which);
            }
        }
    }
    // The children that wait for a run end once told there is none.
    for (const auto& child : children)
        if (child->socket) {
            child->socket.reset();
            reap(child->pid);
        }
}

} // namespace qdb::cli
