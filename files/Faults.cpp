/*
 * Holds one process-wide fault hook and asks it on request.
 */
#include "files/Faults.h"

#include <atomic>

namespace qdb::files {

namespace {
std::atomic<FaultHook> hook{nullptr};
} // namespace

void setFaultHook(FaultHook newHook) noexcept { hook.store(newHook); }

int injectedFault(FaultPoint point, const char* path) noexcept {
    // Loaded once, so a hook removed meanwhile cannot be called as null.
    const FaultHook current = hook.load();
    return current ? current(point, path) : 0;
}

} // namespace qdb::files
