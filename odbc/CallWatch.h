// The driver calls in progress on the threads of one run, so that another
// thread can cancel them (SQLCancel) or see that one has overrun its time.
// The wrappers of modQODBC report each call that may wait on a server to the
// watch of their thread; a thread without a watch reports nothing.
#pragma once

#include <sql.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace modQODBC {

class CallWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Connect, Statement };
    struct Call {
        std::uint64_t id = 0;
        Kind kind = Kind::Statement;
        SQLHSTMT statement = SQL_NULL_HSTMT; // none for a connect
        Clock::time_point started;
        bool limited = true; // false: listed only to be cancelled by CancelAll
    };

    // Seconds a connect and a statement call may take (0: no limit).
    struct Limits {
        int login = 0;
        int query = 0;
    };
    void SetLimits(Limits limits);
    // A call that reached its limit: whether it ran into the driver's own
    // timeout or was cancelled for it, its failure is this one's.
    struct Overrun {
        Kind kind = Kind::Statement;
        int seconds = 0;
    };
    std::optional<Overrun> FirstOverrun() const;
    // A call in progress for longer than its limit and grace, if any; it is
    // then the first overrun.
    std::optional<Call> PastLimit(Clock::duration grace);
    // When the first call in progress that has a limit goes past it and
    // grace, if any such call is in progress. onCall is called (on the calling
    // thread, under the watch's lock: it must not call back) when a call is
    // listed that would go past its limit before that, so that a watcher
    // sleeps until one of the two instead of looking now and then.
    std::optional<Clock::time_point> NextPastLimit(Clock::duration grace);
    void SetOnCall(std::function<void()> onCall);

    // SQLCancel on every statement with a call in progress. A statement stays
    // allocated while its call is listed, so the handle is never a freed one.
    // May wait on a driver: call it off the thread that must stay responsive.
    void CancelAll() noexcept;
    // SQLCancel on that call's statement, if it is still in progress.
    void Cancel(std::uint64_t id) noexcept;

    // The watch the calls of this thread report to (nullptr: none).
    static CallWatch* Current();
    // Makes watch the current one of this thread for the scope's lifetime.
    class ThreadScope {
    public:
        explicit ThreadScope(CallWatch* watch);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        CallWatch* previous_;
    };
    // For its lifetime the calls of this thread are listed without a limit:
    // cancelled by CancelAll (the user's stop), never as overrunning.
    class UnlimitedScope {
    public:
        UnlimitedScope();
        ~UnlimitedScope();
        UnlimitedScope(const UnlimitedScope&) = delete;
        UnlimitedScope& operator=(const UnlimitedScope&) = delete;

    private:
        bool previous_;
    };
    // One call, listed for its duration in the current thread's watch.
    class Listed {
    public:
        Listed(Kind kind, SQLHSTMT statement);
        ~Listed();
        Listed(const Listed&) = delete;
        Listed& operator=(const Listed&) = delete;

    private:
        CallWatch* watch_;
        std::uint64_t id_ = 0;
    };

private:
    std::uint64_t Add(Kind kind, SQLHSTMT statement, bool limited);
    void Remove(std::uint64_t id);

    // The limit of a call, 0 for none.
    Clock::duration LimitOf(const Call& call) const;
    void NoteOverrun(Kind kind);
    void CancelWhere(const std::function<bool(const Call&)>& chosen) noexcept;

    // Held across a SQLCancel, and by a call's end: the statement stays allocated meanwhile.
    std::mutex cancelMutex_;
    mutable std::mutex mutex_; // guards what follows
    std::vector<Call> calls_;
    Limits limits_;
    std::optional<Overrun> overrun_;
    std::uint64_t nextId_ = 1;
    std::function<void()> onCall_;
    // What the watcher sleeps until (NextPastLimit's answer, or never) and its grace.
    Clock::time_point watchedUntil_ = Clock::time_point::min();
    Clock::duration grace_{};
};

} // namespace modQODBC
