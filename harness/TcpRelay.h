// A TCP relay on 127.0.0.1 in front of a real server, for a source that is
// slow or stops answering: it can delay what it passes, hold it (as a stopped
// backend or a cut link does, the connection staying open), or never answer
// at all (a listener that accepts and says nothing).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace qdb::harness {

class TcpRelay {
public:
    enum class Mode { Pass, Hold, Silent };
    // target: the real server's port; delay: added to every piece passed, each way.
    explicit TcpRelay(int target, std::chrono::microseconds delay = {}, Mode mode = Mode::Pass);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    void setMode(Mode mode) { mode_ = mode; }
    // Pieces the relay has passed to the server so far.
    long passedToServer() const { return passed_; }
    // Times a client sent something while held: a call then waits on the
    // held link, however long it took to get there.
    long heldRequests() const { return held_; }
    // Connections the relay has taken so far, answered or not.
    long accepted() const { return accepted_; }

private:
    void Serve() noexcept;

    int target_;
    std::chrono::microseconds delay_;
    std::atomic<Mode> mode_;
    std::atomic<long> passed_{0};
    std::atomic<long> accepted_{0};
    std::atomic<long> held_{0};
    std::atomic<bool> ending_{false};
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace qdb::harness
