// What an autocommitted insert into a key table costs in each candidate journal
// and sync mode (SQLite directly, the statements the driver runs), and through
// the whole driver via unixODBC with each SYNC level it offers: row by row
// autocommitted, and as a rebuild writes a key table (the drop, the create,
// the index and every row in one transaction, its commit timed too).
//
//   bench_driver_insert [folder on the disk to measure] [rows] [driver]
// ("driver": only the default SYNC level's runs through the driver, e.g. under perf)
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The key table as the driver stores it (see SqlTranslation.cpp).
const char* kKeyTable =
    "CREATE TABLE \"K\" (\"TABELA\" VARCHAR(40) COLLATE NOCASE NOT NULL, \"CAMPO\" VARCHAR(50) COLLATE NOCASE NOT "
    "NULL, \"ORDEM\" SMALLINT NOT NULL, CONSTRAINT \"qdb:22018:TABELA\" CHECK (typeof(\"TABELA\") IN "
    "('text','null')), CONSTRAINT \"qdb:22001:40:TABELA\" CHECK (length(\"TABELA\") <= 40), CONSTRAINT "
    "\"qdb:22018:CAMPO\" CHECK (typeof(\"CAMPO\") IN ('text','null')), CONSTRAINT \"qdb:22001:50:CAMPO\" CHECK "
    "(length(\"CAMPO\") <= 50), CONSTRAINT \"qdb:22018:ORDEM\" CHECK (typeof(\"ORDEM\") IN ('integer','null')), "
    "CONSTRAINT \"qdb:22003:-32768:32767:ORDEM\" CHECK (\"ORDEM\" BETWEEN -32768 AND 32767))";

// Rows go in pairs, as a table with two key columns gives them: i = 4 makes
// ('TABELA_2','CAMPO_4',1) and i = 5 makes ('TABELA_2','CAMPO_5',2). Both the direct and the
// driver runs take their text from here, so their figures compare the same work.
std::string insertStatement(int i) {
    return "INSERT INTO K VALUES ('TABELA_" + std::to_string(i / 2) + "','CAMPO_" + std::to_string(i) + "'," +
           std::to_string(i % 2 + 1) + ")";
}

// The steady clock doesn't jump when the system time is set, so a long run can't come out short or
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

double sqliteMode(const fs::path& folder, const char* journal, const char* sync, int rows) {
    fs::path file = folder / "bench-sqlite.db";
    fs::remove(file);
    // A journal or WAL left from an interrupted run would be taken by SQLite as belonging to the
    // new file. Removing a file that isn't there is no error.
    fs::remove(file.string() + "-journal");
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, (std::string("PRAGMA journal_mode=") + journal + "; PRAGMA synchronous=" + sync).c_str(),
                       nullptr, nullptr, nullptr),
          db, "pragma");
    check(sqlite3_exec(db, kKeyTable, nullptr, nullptr, nullptr), db, "create");
    // The index is made before the rows, so each insert also pays for keeping it up to date.
    check(sqlite3_exec(db, "CREATE INDEX \"K.TabelaIDX\" ON \"K\" (\"TABELA\", \"ORDEM\")", nullptr, nullptr, nullptr),
          db, "index");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        // Prepared anew each time, as an ODBC SQLExecDirect is.
        sqlite3_stmt* stmt = nullptr;
        std::string sql = insertStatement(i);
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "prepare");
        // A finished insert gives SQLITE_DONE, not SQLITE_OK, so check can't take the step's
        // result itself; the fixed SQLITE_ERROR only makes it print the connection's message and
        // exit.
        if (sqlite3_step(stmt) != SQLITE_DONE)
            check(SQLITE_ERROR, db, "insert");
        // An unfinalized statement would make sqlite3_close refuse with SQLITE_BUSY.
        sqlite3_finalize(stmt);
    }
    // Read before the close, so that the checkpoint SQLite makes when the last WAL connection
    // closes stays out of the figure.
    double seconds = secondsSince(start);
    sqlite3_close(db);
    fs::remove(file);
    fs::remove(file.string() + "-journal");
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    return seconds;
}

// Success with info counts as success. The type must be that of the handle h, since the
// diagnostics are read from it; only the first record is printed.
void odbcCheck(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    if (SQL_SUCCEEDED(rc))
        return;
    // A SQLSTATE has five characters, plus the terminating null.
    SQLCHAR state[6] = {}, message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s %s\n", what, state, message);
    std::exit(1);
}

// oneTransaction: the rebuild's way, autocommit off and one SQLEndTran at the end.
double driverLevel(const fs::path& folder, const char* sync, int rows, bool oneTransaction) {
    fs::path file = folder / "BENCH.MDB";
    fs::remove(file);
    fs::remove(file.string() + "-journal");
    // The installer API takes a list of null-terminated attributes ended by one more null, so the
    // nulls are appended as characters of the string.
    std::string create = "CREATE_DB=" + file.string() + '\0' + '\0';
    // The driver is looked up by this name in the odbcinst.ini that main writes, so the
    // environment must be set before this call.
    if (!SQLConfigDataSource(nullptr, ODBC_CONFIG_SYS_DSN, "Microsoft Access Driver (*.mdb)", create.c_str())) {
        std::fprintf(stderr, "CREATE_DB failed\n");
        std::exit(1);
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version must be declared before a connection handle is allocated, or the driver manager
    // refuses the allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file.string() + ";SYNC=" + sync;
    odbcCheck(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // For one transaction the clock covers everything from here to the commit; row by row, it is
    // started again once the table and index exist.
    auto start = std::chrono::steady_clock::now();
    if (oneTransaction) {
        odbcCheck(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC, dbc,
                  "autocommit off");
        // Its result goes unchecked: the file is new, so there is no K to drop, and odbcCheck
        // would end the run.
        SQLExecDirect(stmt, (SQLCHAR*)"DROP TABLE K", SQL_NTS); // none yet: as the first rebuild of a system
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    odbcCheck(SQLExecDirect(stmt,
                            (SQLCHAR*)"CREATE TABLE K ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  "
                                      "SHORT NOT NULL)",
                            SQL_NTS),
              SQL_HANDLE_STMT, stmt, "create");
    odbcCheck(SQLExecDirect(stmt, (SQLCHAR*)"CREATE INDEX TabelaIDX ON K(TABELA,ORDEM)", SQL_NTS), SQL_HANDLE_STMT,
              stmt, "index");
    if (!oneTransaction)
        start = std::chrono::steady_clock::now(); // the rows alone
    for (int i = 0; i < rows; ++i) {
        std::string sql = insertStatement(i);
        odbcCheck(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "insert");
        // Closed after each row so that the one statement handle can execute the next.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // With autocommit off nothing is kept until this call, and the time is read after it, so the
    // commit's disk writes are counted.
    if (oneTransaction)
        odbcCheck(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
    double seconds = secondsSince(start);
    // Handles go from child to parent: statement, connection once disconnected, then environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    fs::remove(file);
    fs::remove(file.string() + "-journal");
    return seconds;
}

// For example, 5.556 s for 2778 rows prints as 2.000 ms/row.
void report(const std::string& mode, double seconds, int rows) {
    std::printf("%-44s %8.3f s  %7.3f ms/row\n", mode.c_str(), seconds, seconds * 1000 / rows);
}

} // namespace

int main(int argc, char** argv) {
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    int rows = argc > 2 ? std::atoi(argv[2]) : 2778;
    // An ODBC configuration of our own that registers the driver built beside us.
    char pattern[] = "/tmp/qdb-bench-XXXXXX";
    // mkdtemp writes the name it chose into pattern, which is why that is an array and not a
    // literal.
    if (!mkdtemp(pattern))
        return 1;
    fs::path config = pattern;
    // The temporary stream closes at the end of the statement, so the file is complete before ODBC
    // reads it. The section name must match the one driverLevel uses.
    std::ofstream(config / "odbcinst.ini")
        << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER_PATH "\nSetup=" QDB_KEY_DRIVER_PATH "\n";
    std::ofstream(config / "odbc.ini") << "";
    // Set for this process alone, replacing inherited values, so the machine's own driver
    // registrations stay untouched.
    setenv("ODBCSYSINI", config.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);

    std::printf("%d autocommitted inserts into a key table in %s\n\n", rows, folder.c_str());
    // Arguments go by position, so "driver" counts only after a folder and a row count.
    bool driverOnly = argc > 3 && std::string(argv[3]) == "driver";
    if (!driverOnly)
        std::printf("SQLite directly (candidate modes):\n");
    struct Mode {
        const char* journal;
        const char* sync;
    } modes[] = {{"delete", "FULL"},     {"delete", "NORMAL"}, {"delete", "OFF"},   {"truncate", "FULL"},
                 {"truncate", "NORMAL"}, {"truncate", "OFF"},  {"persist", "FULL"}, {"persist", "NORMAL"},
                 {"persist", "OFF"},     {"wal", "FULL"},      {"wal", "NORMAL"}};
    for (const auto& m : modes)
        if (!driverOnly)
            report(std::string("  journal ") + m.journal + ", synchronous " + m.sync,
                   sqliteMode(folder, m.journal, m.sync, rows), rows);
    // Compared by content with the levels in the loops below; a value missing from those lists
    // would leave a driver-only run with headings and no figures.
    const std::string defaultLevel = "FULL"; // the driver's default (driver/KeyDatabaseFile.h)
    std::printf("\nThrough unixODBC and the driver (SQLExecDirect per row, each autocommitted):\n");
    for (const char* sync : {"OFF", "NORMAL", "FULL"})
        if (!driverOnly || sync == defaultLevel)
            report(std::string("  SYNC=") + sync, driverLevel(folder, sync, rows, false), rows);
    std::printf("\nAs a rebuild writes a key table (drop, create, index, rows, commit: one transaction):\n");
    for (const char* sync : {"OFF", "NORMAL", "FULL"})
        if (!driverOnly || sync == defaultLevel)
            report(std::string("  SYNC=") + sync, driverLevel(folder, sync, rows, true), rows);
    // Removed only now, as each driverLevel call needs the registration.
    fs::remove_all(config);
    return 0;
}
