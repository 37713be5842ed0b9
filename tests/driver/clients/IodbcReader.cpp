// The calls a C program of the family makes through iODBC's driver manager,
// printed as one report that every client's reader prints alike. Linked with
// libiodbc only; the ODBC headers give the same narrow API.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Thrown by Handle and caught only in main, so one failing call ends the whole report. Unwinding
// runs the destructors of the handles already made.
struct Failed {
    std::string what;
};

// Owns one ODBC handle. The type is kept because freeing the handle and reading its diagnostics
// both ask for it. Copying is barred, since two owners would free the same handle twice.
class Handle {
public:
    // If this throws, the destructor does not run, because the object was never finished; nothing
    // is freed that was not allocated.
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h_)))
            throw Failed{"SQLAllocHandle"};
    }
    ~Handle() { SQLFreeHandle(type_, h_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SQLHANDLE get() const { return h_; }
    // Call this straight after the ODBC call it judges, since another call on the handle replaces
    // the diagnostics. SQL_SUCCESS_WITH_INFO passes; SQL_NO_DATA does not, so the fetch loops test
    // for that first.
    void check(SQLRETURN rc, const char* what) const {
        if (SQL_SUCCEEDED(rc))
            return;
        // Five characters of SQLSTATE and the terminator. Both buffers start zeroed, so they read
        // as empty strings if no diagnostic record is there.
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(type_, h_, 1, state, &native, message, sizeof message, &length);
        throw Failed{std::string(what) + ": " + reinterpret_cast<char*>(state) + " " +
                     reinterpret_cast<char*>(message)};
    }

private:
    SQLSMALLINT type_;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// Asks for every column as characters, so the driver turns numbers into text too. The buffer holds
// 255 bytes and the terminator.
std::string text(const Handle& stmt, SQLUSMALLINT column) {
    char buffer[256];
    SQLLEN length = 0;
    stmt.check(SQLGetData(stmt.get(), column, SQL_C_CHAR, buffer, sizeof buffer, &length), "SQLGetData");
    // For a NULL the driver reports only the length and leaves the buffer unset, so the buffer
    // must not be read then.
    return length == SQL_NULL_DATA ? "" : buffer;
}

// Column `column` of every row, joined.
std::string column(const Handle& stmt, SQLUSMALLINT number) {
    std::string out;
    SQLRETURN rc;
    // SQL_NO_DATA is the normal end of the rows and has to be caught before check, which would
    // throw on it.
    while ((rc = SQLFetch(stmt.get())) != SQL_NO_DATA) {
        stmt.check(rc, "SQLFetch");
        out += (out.empty() ? "" : ", ") + text(stmt, number);
    }
    // Closes the cursor but keeps the statement, its prepared text and its bound parameters.
    // Without this the next catalog call or SQLExecute on the same handle would fail with an
    // invalid cursor state.
    stmt.check(SQLFreeStmt(stmt.get(), SQL_CLOSE), "SQLFreeStmt");
    return out;
}

// The ODBC calls take input text as non-const pointers. Use this only for arguments the driver
// reads, never for a buffer it fills.
SQLCHAR* sql(const char* text) { return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text)); }

void read(const std::string& connectString) {
    Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    // The version must be set before a connection is allocated, or that allocation fails. The
    // number travels in the pointer argument itself, not behind it.
    env.check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              "SQLSetEnvAttr");
    Handle dbc(SQL_HANDLE_DBC, env.get());
    // With no prompt allowed, an incomplete connect string is an error instead of a dialog that
    // would hold up the run.
    dbc.check(SQLDriverConnect(dbc.get(), nullptr, sql(connectString.c_str()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              "SQLDriverConnect");
    {
        Handle stmt(SQL_HANDLE_STMT, dbc.get());
        // Null names set no restriction; the type "TABLE" keeps views and system tables out.
        stmt.check(SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, sql("TABLE"), SQL_NTS), "SQLTables");
        // In the result sets ODBC lays down, column 3 of SQLTables is the table's name and column
        // 4 of SQLColumns the column's.
        std::printf("tables: %s\n", column(stmt, 3).c_str());
        stmt.check(SQLColumns(stmt.get(), nullptr, 0, nullptr, 0, sql("VENDASPK"), SQL_NTS, nullptr, 0), "SQLColumns");
        std::printf("columns: %s\n", column(stmt, 4).c_str());

        stmt.check(
            SQLExecDirect(stmt.get(), sql("SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM"), SQL_NTS),
            "SQLExecDirect");
        SQLSMALLINT count = 0;
        stmt.check(SQLNumResultCols(stmt.get(), &count), "SQLNumResultCols");
        std::string described;
        // ODBC numbers result columns from 1, hence the inclusive upper bound.
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[64];
            SQLSMALLINT nameLength, type, digits, nullable;
            SQLULEN size;
            stmt.check(SQLDescribeCol(stmt.get(), i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                       "SQLDescribeCol");
            described += (i > 1 ? ", " : "") + std::string(reinterpret_cast<char*>(name)) + " " + std::to_string(size);
        }
        std::printf("described: %s\n", described.c_str());
        SQLLEN rows = 0;
        // What a driver counts for a SELECT is its own choice, so this line reports the driver's
        // answer rather than the rows fetched below.
        stmt.check(SQLRowCount(stmt.get(), &rows), "SQLRowCount");
        std::printf("row count: %ld\n", static_cast<long>(rows));
        std::string read;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt.get())) != SQL_NO_DATA) {
            stmt.check(rc, "SQLFetch");
            // A row with the values A, B and 1 is printed as "A|B|1".
            read += (read.empty() ? "" : ", ") + text(stmt, 1) + "|" + text(stmt, 2) + "|" + text(stmt, 3);
        }
        std::printf("rows: %s\n", read.c_str());
    }
    Handle keyed(SQL_HANDLE_STMT, dbc.get());
    keyed.check(SQLPrepare(keyed.get(), sql("SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?"), SQL_NTS),
                "SQLPrepare");
    char table[64];
    // SQL_NTS says the text ends at its null byte, so this need not change when a name of another
    // length is put in table.
    SQLLEN tableLength = SQL_NTS;
    SQLINTEGER order = 0;
    // Binding stores addresses, not values: SQLExecute reads table, tableLength and order afresh
    // each time. All three must therefore outlive the last execute.
    keyed.check(SQLBindParameter(keyed.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, table, sizeof table,
                                 &tableLength),
                "SQLBindParameter");
    keyed.check(SQLBindParameter(keyed.get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_SMALLINT, 5, 0, &order, 0, nullptr),
                "SQLBindParameter");
    const std::pair<const char*, int> parameters[] = {{"Negócios", 2}, {"CLIENTES", 1}};
    for (const auto& [name, number] : parameters) {
        // Writing into the bound variables is all it takes to change the parameters; nothing is
        // bound or prepared again.
        std::snprintf(table, sizeof table, "%s", name);
        order = number;
        keyed.check(SQLExecute(keyed.get()), "SQLExecute");
        std::printf("keyed: %s\n", column(keyed, 1).c_str());
    }
    SQLDisconnect(dbc.get());
}

} // namespace

// Exits with 2 for a wrong call, 1 for a failed ODBC call and 0 for a full report. Errors go to
// stderr, apart from the report on stdout.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: iodbc-reader CONNECT-STRING\n");
        return 2;
    }
    try {
        read(argv[1]);
    } catch (const Failed& f) {
        std::fprintf(stderr, "%s\n", f.what.c_str());
        return 1;
    }
    return 0;
}
