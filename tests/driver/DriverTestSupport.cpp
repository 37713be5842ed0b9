/*
 * Wraps raw ODBC handles in objects that free themselves and turns ODBC and installer diagnostics
 * into strings. An environment gives rise to connections and a connection to statements, so each
 * must outlive what was made from it; declaring them in that order is enough, as locals are
 * destroyed in reverse. Failed handle allocations and failed queries throw, while connect and exec
 * report failure through their result and leave the details to error().
 */
#include "tests/driver/DriverTestSupport.h"

#include "tests/support/TestSandbox.h"

#include <odbcinst.h>

#include <stdexcept>

namespace qdb::test {

// Only the first record is read. The state buffer holds the five characters of an SQLSTATE and a
// NUL, and a message over 2047 bytes is cut but still returned, as SQL_SUCCESS_WITH_INFO counts as
// success.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        return "";
    return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(message);
}

OdbcEnv::OdbcEnv(SQLINTEGER version) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h_)))
        throw std::runtime_error("no ODBC environment");
    // The version must be set before a connection handle is allocated, or the driver manager
    // refuses the allocation. The attribute is an integer carried in the pointer argument, hence
    // the casts.
    SQLSetEnvAttr(h_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0);
}

OdbcEnv::~OdbcEnv() { SQLFreeHandle(SQL_HANDLE_ENV, h_); }

OdbcConn::OdbcConn(OdbcEnv& env) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &h_)))
        throw std::runtime_error("no ODBC connection handle");
}

OdbcConn::~OdbcConn() {
    if (connected_) {
        // With autocommit off, an open transaction makes SQLDisconnect fail, and a handle still
        // connected cannot be freed. Rolling back first lets both steps succeed and discards
        // uncommitted work.
        SQLEndTran(SQL_HANDLE_DBC, h_, SQL_ROLLBACK);
        SQLDisconnect(h_);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, h_);
}

bool OdbcConn::connect(const std::string& connectString) {
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(h_, nullptr, (SQLCHAR*)connectString.c_str(), SQL_NTS, out, sizeof out, &outLength,
                                    SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
    return connected_;
}

std::string OdbcConn::error() const { return diagnostic(SQL_HANDLE_DBC, h_); }

OdbcStmt::OdbcStmt(OdbcConn& conn) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn.handle(), &h_)))
        throw std::runtime_error("no ODBC statement handle: " + conn.error());
}

OdbcStmt::~OdbcStmt() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }

SQLRETURN OdbcStmt::exec(const std::string& sql) {
    // A cursor left open by an earlier SELECT would make the next execution fail with an invalid
    // cursor state. Closing does nothing when no cursor is open.
    SQLFreeStmt(h_, SQL_CLOSE);
    return SQLExecDirect(h_, (SQLCHAR*)sql.c_str(), SQL_NTS);
}

std::vector<std::vector<std::string>> OdbcStmt::query(const std::string& sql) {
    SQLFreeStmt(h_, SQL_CLOSE);
    SQLRETURN rc = SQLExecDirect(h_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error("query failed: " + error());
    auto rows = fetchAll();
    SQLFreeStmt(h_, SQL_CLOSE);
    return rows;
}

std::vector<std::vector<std::string>> OdbcStmt::fetchAll() {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h_, &columns);
    std::vector<std::vector<std::string>> rows;
    SQLRETURN rc;
    while ((rc = SQLFetch(h_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            char buffer[256];
            SQLLEN indicator = 0;
            SQLRETURN g;
            // Each call yields at most 255 bytes and a NUL, with SQL_SUCCESS_WITH_INFO while more
            // remains. Plain ASCII text of 600 bytes can thus arrive as 255, 255 and 90, the last
            // with SQL_SUCCESS.
            while ((g = SQLGetData(h_, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) == SQL_SUCCESS ||
                   g == SQL_SUCCESS_WITH_INFO) {
                if (indicator == SQL_NULL_DATA) {
                    value = "<NULL>";
                    break;
                }
                value += buffer;
                if (g == SQL_SUCCESS)
                    break;
            }
            row.push_back(value);
        }
        rows.push_back(row);
    }
    if (rc != SQL_NO_DATA)
        throw std::runtime_error("fetch failed: " + error());
    return rows;
}

// Relies on diagnostic() putting the SQLSTATE first; without a record the result is empty.
std::string OdbcStmt::state() const { return error().substr(0, 5); }
std::string OdbcStmt::error() const { return diagnostic(SQL_HANDLE_STMT, h_); }

SQLINTEGER OdbcStmt::native() const {
    SQLINTEGER native = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, h_, 1, SQL_DIAG_NATIVE, &native, 0, nullptr);
    return native;
}

bool configDataSource(unsigned short request, const std::vector<std::string>& entries, std::string* error,
                      DWORD* firstCode) {
    // The installer takes one block of NUL-terminated entries closed by an extra NUL: {"DSN=A",
    // "DBQ=B"} becomes "DSN=A\0DBQ=B\0\0".
    std::string list;
    for (const auto& e : entries)
        list += e + '\0';
    list += '\0';
    BOOL ok = SQLConfigDataSource(nullptr, request, TestSandbox::kKeyDriver, list.c_str());
    if (error) {
        error->clear();
        // The installer numbers its error records from 1 to 8. Messages are joined by newlines,
        // and firstCode is written only when error is passed too and a first record exists.
        for (WORD i = 1; i <= 8; ++i) {
            DWORD code = 0;
            char message[1024] = {};
            WORD length = 0;
            RETCODE rc = SQLInstallerError(i, &code, message, sizeof message, &length);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                break;
            if (firstCode && i == 1)
                *firstCode = code;
            *error += std::string(error->empty() ? "" : "\n") + message;
        }
    }
    return ok != 0;
}

std::filesystem::path newKeyDatabase(const std::string& folderName, const std::string& fileName) {
    std::filesystem::path file = TestSandbox::instance().makeDir(folderName) / fileName;
    std::string error;
    if (!configDataSource(ODBC_CONFIG_SYS_DSN, {"CREATE_DB=" + file.string()}, &error))
        throw std::runtime_error("CREATE_DB failed: " + error);
    return file;
}

std::string keyConnectString(const std::filesystem::path& file) {
    // The closing semicolon lets callers append further attributes, such as "READONLY=1;".
    return std::string("DRIVER={") + TestSandbox::kKeyDriver + "};DBQ=" + file.string() + ";";
}

} // namespace qdb::test
