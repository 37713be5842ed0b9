/*
 * Keeps the addresses of all live handles in one locked set, filled by the Handle constructor and
 * emptied by its destructor, so that findHandle can judge a pointer by its address alone.
 */
#include "driver/Handles.h"

#include "driver/Statement.h"

#include <unordered_set>

namespace qdb::driver {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<const void*>& registry() {
    static auto* live = new std::unordered_set<const void*>(); // outlives every static handle user
    return *live;
}

} // namespace

Handle::Handle(HandleKind k) : kind(k) {
    std::lock_guard guard(registryMutex());
    registry().insert(this);
}

Handle::~Handle() {
    std::lock_guard guard(registryMutex());
    registry().erase(this);
}

Handle* findHandle(const void* handle, HandleKind kind) {
    if (!handle)
        return nullptr;
    std::lock_guard guard(registryMutex());
    if (!registry().count(handle))
        return nullptr;
    // Only a registered address is read. The lock is still held, so ~Handle cannot finish while
    // kind is compared.
    auto* h = static_cast<Handle*>(const_cast<void*>(handle));
    return h->kind == kind ? h : nullptr;
}

Dbc::Dbc(Env& e) : Handle(HandleKind::Dbc), env(e) {}
Dbc::~Dbc() = default;

std::recursive_mutex& Desc::lock() { return stmt.dbc.mutex; }

} // namespace qdb::driver
