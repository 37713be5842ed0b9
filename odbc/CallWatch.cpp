#include "odbc/CallWatch.h"

#include <algorithm>

#include <time.h>

namespace modQODBC {

namespace {
thread_local CallWatch* current = nullptr;
thread_local bool unlimited = false;

// A call's start and end, to the kernel's tick (a few ms; the limits are
// seconds): read without the hardware clock, as every fetch and column of a
// listing is timed. The same epoch as Clock (CLOCK_MONOTONIC) for the watcher.
CallWatch::Clock::time_point TickNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return CallWatch::Clock::time_point(std::chrono::seconds(now.tv_sec) +
                                        std::chrono::nanoseconds(now.tv_nsec));
}
} // namespace

CallWatch* CallWatch::Current() { return current; }

// Keeps the watch it displaces, so nested scopes must end in reverse order to restore the right
// one.
CallWatch::ThreadScope::ThreadScope(CallWatch* watch) : previous_(current) { current = watch; }

CallWatch::ThreadScope::~ThreadScope() { current = previous_; }

CallWatch::UnlimitedScope::UnlimitedScope() : previous_(unlimited) { unlimited = true; }

CallWatch::UnlimitedScope::~UnlimitedScope() { unlimited = previous_; }

CallWatch::Listed::Listed(Kind kind, SQLHSTMT statement) : watch_(current) {
    if (watch_)
        id_ = watch_->Add(kind, statement, !unlimited);
}

CallWatch::Listed::~Listed() {
    if (watch_)
        watch_->Remove(id_);
}

std::uint64_t CallWatch::Add(Kind kind, SQLHSTMT statement, bool limited) {
    std::lock_guard lock(mutex_);
    calls_.push_back({nextId_, kind, statement, TickNow(), limited});
    // Under the lock: once SetOnCall(nullptr) returned, the old one is never called.
    const Clock::duration limit = LimitOf(calls_.back());
    if (onCall_ && limit.count() > 0 && calls_.back().started + limit + grace_ < watchedUntil_) {
        watchedUntil_ = calls_.back().started + limit + grace_;
        onCall_();
    }
    return nextId_++;
}

void CallWatch::Remove(std::uint64_t id) {
    // Waits for a SQLCancel under way on this statement: the caller may free it next.
    std::lock_guard cancelling(cancelMutex_);
    std::lock_guard lock(mutex_);
    const auto call = std::find_if(calls_.begin(), calls_.end(),
                                   [id](const Call& listed) { return listed.id == id; });
    if (call == calls_.end())
        return;
    // A driver that keeps the limit returns right at it (within a tick of its clock).
    const Clock::duration limit = LimitOf(*call);
    if (limit.count() > 0 && TickNow() - call->started >= limit - std::chrono::milliseconds(50))
        NoteOverrun(call->kind);
    calls_.erase(call);
}

void CallWatch::SetLimits(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

CallWatch::Clock::duration CallWatch::LimitOf(const Call& call) const {
    if (!call.limited)
        return Clock::duration::zero();
    return std::chrono::seconds(call.kind == Kind::Connect ? limits_.login : limits_.query);
}

void CallWatch::NoteOverrun(Kind kind) {
    // The first overrun stays: later ones are often only its consequences.
    if (!overrun_)
        overrun_ = Overrun{kind, kind == Kind::Connect ? limits_.login : limits_.query};
}

std::optional<CallWatch::Overrun> CallWatch::FirstOverrun() const {
    std::lock_guard lock(mutex_);
    return overrun_;
}

std::optional<CallWatch::Call> CallWatch::PastLimit(Clock::duration grace) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (const Call& call : calls_) {
        const Clock::duration limit = LimitOf(call);
        if (limit.count() > 0 && now - call.started > limit + grace) {
            NoteOverrun(call.kind);
            return call;
        }
    }
    return std::nullopt;
}

std::optional<CallWatch::Clock::time_point> CallWatch::NextPastLimit(Clock::duration grace) {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> next;
    for (const Call& call : calls_) {
        const Clock::duration limit = LimitOf(call);
        if (limit.count() > 0 && (!next || call.started + limit + grace < *next))
            next = call.started + limit + grace;
    }
    grace_ = grace;
    watchedUntil_ = next.value_or(Clock::time_point::max());
    return next;
}

void CallWatch::SetOnCall(std::function<void()> onCall) {
    std::lock_guard lock(mutex_);
    onCall_ = std::move(onCall);
    watchedUntil_ = Clock::time_point::min(); // nothing watched until NextPastLimit
}

void CallWatch::CancelWhere(const std::function<bool(const Call&)>& chosen) noexcept {
    // The list is free while the driver cancels (that may wait on the server):
    // only the statements' release waits for it.
    std::lock_guard cancelling(cancelMutex_);
    std::vector<SQLHSTMT> statements;
    {
        std::lock_guard lock(mutex_);
        for (const Call& call : calls_)
            if (call.statement != SQL_NULL_HSTMT && chosen(call))
                statements.push_back(call.statement);
    }
    for (SQLHSTMT statement : statements)
        SQLCancel(statement);
}

void CallWatch::CancelAll() noexcept {
    CancelWhere([](const Call&) { return true; });
}

void CallWatch::Cancel(std::uint64_t id) noexcept {
    CancelWhere([id](const Call& call) { return call.id == id; });
}

} // namespace modQODBC
