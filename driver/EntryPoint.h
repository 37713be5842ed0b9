// How every entry point runs: check the handle, take its lock, clear its
// diagnostics, run the body, and turn anything thrown into a diagnostic, so
// that no exception ever leaves the library.
#pragma once

#include "driver/Handles.h"

#include <new>

namespace qdb::driver {

// The driver's exported functions.
#define QDB_EXPORT extern "C" __attribute__((visibility("default")))

template <class F>
SQLRETURN runGuarded(Diagnostics& diag, F&& body) noexcept {
    SQLRETURN rc = SQL_ERROR;
    try {
        rc = body();
    } catch (const OdbcError& e) {
        try {
            diag.add(e.record);
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        try {
            diag.add("HY001", "Memory allocation error.", SQLITE_NOMEM);
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            diag.add("HY000", std::string("General error: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            diag.add("HY000", "General error.");
        } catch (...) {
        }
    }
    diag.returnCode = rc;
    return rc;
}

template <class T, class F>
SQLRETURN entry(const void* handle, HandleKind kind, F&& body) noexcept {
    T* object = find<T>(handle, kind);
    if (!object)
        return SQL_INVALID_HANDLE;
    std::lock_guard guard(object->lock());
    object->diag.clear();
    // A SQLCancel ends only a wait of the call it was meant for.
    if constexpr (requires { object->dbc.busyWait; })
        object->dbc.busyWait.arm();
    else if constexpr (requires { object->busyWait; })
        object->busyWait.arm();
    return runGuarded(object->diag, [&] { return body(*object); });
}

} // namespace qdb::driver
