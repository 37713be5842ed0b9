// Allocating and freeing handles.
#include "driver/EntryPoint.h"
#include "driver/Statement.h"

using namespace qdb::driver;

namespace {

// A handle is given out as a Handle*, the address its constructor registered, because findHandle
// looks up that exact address and casts it back to Handle*. An environment belongs to the
// application until SQLFreeHandle deletes it; a connection belongs to env.connections and a
// statement to dbc.statements.
SQLRETURN allocate(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    switch (type) {
    case SQL_HANDLE_ENV: {
        // There is no parent handle here whose diagnostics could take a record, so failures give a
        // bare SQL_ERROR. The catch below keeps an exception from new out of the C caller.
        if (!output)
            return SQL_ERROR;
        *output = SQL_NULL_HANDLE;
        try {
            *output = static_cast<Handle*>(new Env());
            return SQL_SUCCESS;
        } catch (...) {
            return SQL_ERROR;
        }
    }
    case SQL_HANDLE_DBC:
        return entry<Env>(input, HandleKind::Env, [&](Env& env) {
            if (!output)
                throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
            *output = SQL_NULL_HANDLE;
            // The pointer stays valid when the list grows: the vector moves its unique_ptrs, not
            // the Dbc objects they own.
            Dbc* dbc = env.connections.emplace_back(std::make_unique<Dbc>(env)).get();
            *output = static_cast<Handle*>(dbc);
            return SQL_SUCCESS;
        });
    case SQL_HANDLE_STMT:
        return entry<Dbc>(input, HandleKind::Dbc, [&](Dbc& dbc) {
            if (!output)
                throw OdbcError("HY009", "Invalid use of null pointer.", SQLITE_MISUSE);
            *output = SQL_NULL_HANDLE;
            // The output is already null at this point, so an application that ignores the error
            // does not go on with a stale handle.
            if (!dbc.connected())
                throw OdbcError("08003", "Connection not open.", SQLITE_MISUSE);
            Stmt* stmt = dbc.statements.emplace_back(std::make_unique<Stmt>(dbc)).get();
            *output = static_cast<Handle*>(stmt);
            return SQL_SUCCESS;
        });
    case SQL_HANDLE_DESC:
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        return entry<Dbc>(input, HandleKind::Dbc, [&](Dbc&) -> SQLRETURN {
            if (output)
                *output = SQL_NULL_HANDLE;
            throw OdbcError("HYC00", "Optional feature not implemented: explicit descriptors.", SQLITE_MISUSE);
        });
    default:
        return SQL_ERROR;
    }
}

// Not through entry(): the statement's diagnostics go with it.
SQLRETURN dropStatement(SQLHANDLE handle) {
    Stmt* s = find<Stmt>(handle, HandleKind::Stmt);
    if (!s)
        return SQL_INVALID_HANDLE;
    // The connection is taken from s first, since s is gone after freeOwned. The guard holds the
    // connection's mutex, which outlives the statement and so can still be unlocked on return.
    Dbc& dbc = s->dbc;
    std::lock_guard guard(dbc.mutex);
    freeOwned(dbc.statements, s);
    return SQL_SUCCESS;
}

} // namespace

QDB_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return allocate(type, input, output);
}

QDB_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV: {
        Env* env = find<Env>(handle, HandleKind::Env);
        if (!env)
            return SQL_INVALID_HANDLE;
        {
            // The inner block ends the guard before delete env, because a mutex must not be
            // destroyed while it is locked.
            std::lock_guard guard(env->mutex);
            // Deleting the environment would destroy the connections in its list as well, while
            // the application still holds their handles.
            if (!env->connections.empty()) {
                env->diag.clear();
                env->diag.add("HY010", "Function sequence error: free the connections first.", SQLITE_MISUSE);
                return SQL_ERROR;
            }
        }
        delete env;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
        Dbc* dbc = find<Dbc>(handle, HandleKind::Dbc);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        // The environment is locked before the connection, and stays locked while freeOwned
        // changes its list. The connection's own guard ends earlier, as its mutex dies with it.
        // Statements still in the connection's list are destroyed too.
        std::lock_guard envGuard(dbc->env.mutex);
        {
            std::lock_guard guard(dbc->mutex);
            if (dbc->connected()) {
                dbc->diag.clear();
                dbc->diag.add("HY010", "Function sequence error: disconnect first.", SQLITE_MISUSE);
                return SQL_ERROR;
            }
        }
        freeOwned(dbc->env.connections, dbc);
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT:
        return dropStatement(handle);
    case SQL_HANDLE_DESC:
        return entry<Desc>(handle, HandleKind::Desc, [&](Desc&) -> SQLRETURN {
            throw OdbcError("HY017", "Invalid use of an automatically allocated descriptor handle.", SQLITE_MISUSE);
        });
    default:
        return SQL_INVALID_HANDLE;
    }
}

// SQL_DROP ends the handle itself; the other options leave the statement allocated. Unbinding
// columns keeps the parameters, and resetting parameters keeps the column bindings.
QDB_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
    if (option == SQL_DROP)
        return dropStatement(hstmt);
    return entry<Stmt>(hstmt, HandleKind::Stmt, [&](Stmt& s) {
        switch (option) {
        case SQL_CLOSE:
            closeCursor(s);
            return SQL_SUCCESS;
        case SQL_UNBIND:
            s.columnBindings.clear();
            return SQL_SUCCESS;
        case SQL_RESET_PARAMS:
            s.parameters.clear();
            return SQL_SUCCESS;
        default:
            throw OdbcError("HY092", "Invalid attribute/option identifier.", SQLITE_MISUSE);
        }
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER /*length*/) {
    return entry<Env>(henv, HandleKind::Env, [&](Env& env) {
        // An integer attribute travels in the pointer itself, not in memory it points at:
        // SQL_OV_ODBC3 arrives as the address 3. Nothing is dereferenced here.
        auto v = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
        switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3 && v != SQL_OV_ODBC3_80)
                throw OdbcError("HY024", "Invalid attribute value.", SQLITE_MISUSE);
            env.odbcVersion = v;
            return SQL_SUCCESS;
        // Accepted but not stored: SQLGetEnvAttr goes on answering SQL_CP_OFF and
        // SQL_CP_STRICT_MATCH whatever was set.
        case SQL_ATTR_CONNECTION_POOLING:
        case SQL_ATTR_CP_MATCH:
            return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS:
            if (v != SQL_TRUE)
                throw OdbcError("HYC00", "Optional feature not implemented: strings are always NUL-terminated.",
                                SQLITE_MISUSE);
            return SQL_SUCCESS;
        default:
            throw OdbcError("HY092", "Invalid attribute/option identifier.", SQLITE_MISUSE);
        }
    });
}

QDB_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER /*bufferLength*/, SQLINTEGER* /*length*/) {
    return entry<Env>(henv, HandleKind::Env, [&](Env& env) {
        // Each case that reaches the write below sets v; the default case throws first. A null
        // value pointer is allowed and skips the write.
        SQLINTEGER v;
        switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            v = env.odbcVersion;
            break;
        case SQL_ATTR_CONNECTION_POOLING:
            v = SQL_CP_OFF;
            break;
        case SQL_ATTR_CP_MATCH:
            v = SQL_CP_STRICT_MATCH;
            break;
        case SQL_ATTR_OUTPUT_NTS:
            v = SQL_TRUE;
            break;
        default:
            throw OdbcError("HY092", "Invalid attribute/option identifier.", SQLITE_MISUSE);
        }
        if (value)
            *static_cast<SQLINTEGER*>(value) = v;
        return SQL_SUCCESS;
    });
}
