/*
 * Forwards bytes between loopback clients and a server port from a single thread, which alone owns
 * the links and their queues. Each round of Serve polls the sockets, accepts at most one client,
 * reads what has arrived into timed queues and writes the pieces that are due. Other threads reach
 * it through atomics only: the mode, the counters and the ending flag, so a change of mode takes
 * effect without a wake-up, within the poll's period of at most 5 ms.
 */
#include "harness/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdb::harness {

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of one read, at most 65536, so a large message may count as several pieces.
struct Piece {
    Clock::time_point due;
    std::string bytes;
};

// One client's connection and the relay's own to the server.
struct Link {
    int client = -1;
    int server = -1;
    std::deque<Piece> toServer, toClient;
    bool clientWaits = false; // the client sent something while held
    bool open() const { return client >= 0; }
    void close() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
        // Marks the link as closed for open(), and makes a second close() do nothing.
        client = server = -1;
    }
};

// Each piece goes on as it falls due: no coalescing behind an unacknowledged one.
void sendAtOnce(int fd) {
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    sendAtOnce(fd);
    return fd;
}

} // namespace

TcpRelay::TcpRelay(int target, std::chrono::microseconds delay, Mode mode)
    : target_(target), delay_(delay), mode_(mode) {
    // Binding to port 0 lets the system choose a free port, which getsockname reads back. The
    // thread starts last, once the listener it polls is ready.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&TcpRelay::Serve, this);
}

TcpRelay::~TcpRelay() {
    // Serve sees the flag at its next round. The listener is closed only after the join, since the
    // thread still polls it until then.
    ending_ = true;
    thread_.join();
    ::close(listener_);
}

void TcpRelay::Serve() noexcept {
    std::vector<Link> links;
    while (!ending_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        const bool holding = mode_ != Mode::Pass;
        for (const Link& link : links) {
            // Held: nothing is read either way, so the peers see a link that
            // says nothing; the client's side is watched until it sends.
            fds.push_back(
                {link.client, static_cast<short>(holding && link.clientWaits ? 0 : POLLIN), 0});
            fds.push_back({link.server, static_cast<short>(holding ? 0 : POLLIN), 0});
        }
        // Woken for the next piece due, so that the delay is the one asked
        // for and not the poll's period.
        Clock::duration wait = std::chrono::milliseconds(5);
        // While holding, queued pieces may be long overdue; counting them would make the wait zero
        // and the loop spin. Passing with a 2 ms delay, a piece just read shortens the wait from 5
        // ms to about 2.
        if (!holding)
            for (const Link& link : links)
                for (const std::deque<Piece>* queue : {&link.toServer, &link.toClient})
                    if (!queue->empty())
                        wait = std::min(wait, std::max(Clock::duration::zero(),
                                                       queue->front().due - Clock::now()));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{0, static_cast<long>(ns)};
        ppoll(fds.data(), fds.size(), &timeout, nullptr);
        const std::size_t polled = links.size(); // those with an entry in fds
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                ++accepted_;
            // The missing server stays -1, which poll ignores; such a link stays open until the
            // relay ends, even if the mode changes.
            if (client >= 0 && mode_ == Mode::Silent) {
                links.push_back({client, -1, {}, {}}); // accepted, never answered
            } else if (client >= 0) {
                sendAtOnce(client);
                const int server = connectTo(target_);
                if (server < 0)
                    ::close(client);
                else
                    links.push_back({client, server, {}, {}});
            }
        }
        // One time for the whole round: with no delay, a piece read now is already due and goes
        // out in the same round.
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < polled; ++i) {
            Link& link = links[i];
            const pollfd& fromClient = fds[1 + 2 * i];
            const pollfd& fromServer = fds[2 + 2 * i];
            char buffer[65536];
            auto take = [&](const pollfd& from, std::deque<Piece>& queue) {
                if (!(from.revents & (POLLIN | POLLHUP | POLLERR)))
                    return true;
                const ssize_t got = read(from.fd, buffer, sizeof buffer);
                // End of stream or an error in either direction ends the whole link, and pieces
                // still queued are dropped.
                if (got <= 0)
                    return false;
                queue.push_back({now + delay_, std::string(buffer, static_cast<std::size_t>(got))});
                return true;
            };
            auto give = [&](int to, std::deque<Piece>& queue, bool counted) {
                while (!queue.empty() && queue.front().due <= now) {
                    const std::string& bytes = queue.front().bytes;
                    if (write(to, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                        return false;
                    queue.pop_front();
                    if (counted)
                        ++passed_;
                }
                return true;
            };
            if (link.server < 0)
                continue;
            if (holding) {
                // What it sent may have been read just before the hold began.
                if (!link.clientWaits &&
                    ((fromClient.revents & POLLIN) || !link.toServer.empty())) {
                    // Counts once per link and hold, until passing resets it. It also stops
                    // polling for the client's input, which stays unread and would otherwise wake
                    // every poll at once.
                    link.clientWaits = true;
                    ++held_;
                }
                if ((fromClient.revents | fromServer.revents) & (POLLHUP | POLLERR))
                    link.close(); // a peer gone meanwhile
                continue;
            }
            link.clientWaits = false;
            bool alive = take(fromClient, link.toServer) && take(fromServer, link.toClient);
            // The mode is read again because a hold may have begun during the poll: what was just
            // read then stays queued, and the next round counts it as held.
            if (alive && mode_ == Mode::Pass)
                alive = give(link.server, link.toServer, true) &&
                        give(link.client, link.toClient, false);
            if (!alive)
                link.close();
        }
        // Erased only after the loop, because link i must keep matching entries 1 + 2i and 2 + 2i
        // of fds.
        std::erase_if(links, [](const Link& link) { return !link.open(); });
    }
    for (Link& link : links)
        link.close();
}

} // namespace qdb::harness
