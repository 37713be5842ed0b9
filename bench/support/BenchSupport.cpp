/*
 * Measures pieces of work, each in a forked child or an exec'd program, and sets up the throw-away
 * database server they read from. A caller builds a BenchSandbox first, since its constructor sets
 * the environment variables that later children inherit, then has createSource fill a database and
 * passes on its connectString. InChild times a function and RunProgram a separate program;
 * CatalogueLoop is a body to run under InChild. Failed ODBC calls checked by Check travel as
 * exceptions, which InChild turns into a value of -1. The clock variables are per process, so a
 * child restarting its clock leaves the parent's alone.
 */
#include "bench/support/BenchSupport.h"

#include <fcntl.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

namespace qdb::bench {

namespace {

// The running measurement's clock, in the child that makes it.
std::chrono::steady_clock::time_point timedFrom;
double cpuFrom = 0;

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

} // namespace

// The sizes passed in apply only when the command line names none, and at least one round is made:
// "--rounds 0 500" gives one round of size 500.
BenchOptions ParseBenchOptions(int argc, char** argv, int rounds, std::vector<int> sizes,
                               bool acceptsSource) {
    BenchOptions options{rounds, {}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (acceptsSource && argument == "--source" && i + 1 < argc)
            options.mariaDb = std::string(argv[++i]) == "mariadb";
        else
            options.sizes.push_back(std::atoi(argv[i]));
    }
    if (options.sizes.empty())
        options.sizes = std::move(sizes);
    return options;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// A body run by InChild may call this after its preparation, so that wall time and CPU count from
// here; the peak memory still covers the whole child.
void RestartClock() {
    timedFrom = std::chrono::steady_clock::now();
    cpuFrom = ownCpuSeconds();
}

// The child sends its Measure back through a pipe as raw bytes, which works because both ends are
// the same program image. Since the body runs in a copy of the process, whatever it changes in
// memory is lost to the caller, and only the Measure returns.
Measure InChild(const std::function<long()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        Measure m{};
        try {
            RestartClock();
            m.value = body();
            m.seconds = SecondsSince(timedFrom);
            m.cpu = ownCpuSeconds() - cpuFrom;
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            m.value = -1;
        }
        // Read after the try block, so a failed body reports its peak too.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m.peakKiB = usage.ru_maxrss;
        (void)!write(fds[1], &m, sizeof m);
        // _exit skips the exit handlers and leaves unflushed the stdio buffers copied from the
        // parent, whose pending output would otherwise appear twice.
        _exit(0);
    }
    // The parent must drop its own write end: with it open, the read below would wait forever if
    // the child died before writing.
    close(fds[1]);
    Measure m{};
    if (read(fds[0], &m, sizeof m) != sizeof m)
        m.value = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

// Returns at once with the child's pid, which the caller has to wait for. args[0] must be a path,
// as execv does not search PATH.
pid_t SpawnProgram(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one descriptor and so one file offset, which keeps them from
        // overwriting each other in the log.
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed; 127 is the shell's own status for a command it cannot
        // find.
        _exit(127);
    }
    return pid;
}

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& log) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnProgram(args, log);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up those
    // of earlier runs. A death by signal becomes 128 plus its number, so SIGKILL (9) gives 137.
    wait4(pid, &status, 0, &usage);
    return {SecondsSince(start), CpuSeconds(usage), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Sorts its own copy, so the caller's order stays. An even count takes the mean of the middle two:
// 4, 1, 2, 3 gives 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Check(SQLRETURN rc, const char* what) {
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error(std::string(what) + " failed");
}

// A refused connection does not throw: connected stays false and no statement is allocated, so
// callers test connected before using stmt.
Connection::Connection(const std::string& cs) {
    Check(SQLAllocEnv(&env), "SQLAllocEnv");
    Check(SQLAllocConnect(env, &dbc), "SQLAllocConnect");
    SQLCHAR out[1024];
    SQLSMALLINT outLength;
    connected = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out,
                                               sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
    if (connected)
        Check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt");
}
// The order matters: ODBC does not free a connection handle still connected, nor an environment
// that still has connections.
Connection::~Connection() {
    if (stmt != SQL_NULL_HSTMT)
        SQLFreeStmt(stmt, SQL_DROP);
    if (connected)
        SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
}
void Connection::exec(const std::string& sql) {
    Check(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), static_cast<SQLINTEGER>(sql.size())), "exec");
    SQLFreeStmt(stmt, SQL_CLOSE);
}

// Returns the key columns found over all tables: tables with keys of 1, 3 and 0 columns give 4.
long CatalogueLoop(const std::string& connectString, const std::string& qualifier,
                   bool statistics) {
    Connection source(connectString);
    Check(source.connected ? SQL_SUCCESS : SQL_ERROR, "connect");
    const SQLHSTMT stmt = source.stmt;
    struct Table {
        std::string qualifier, owner, name;
    };
    // The listing is read to its end first, because the one statement handle is reused for each
    // table's key.
    std::vector<Table> tables;
    // A null qualifier means no restriction, whereas an empty string would ask for tables that
    // have no catalogue. The type "TABLE" leaves the views out.
    Check(SQLTables(stmt, qualifier.empty() ? nullptr : (SQLCHAR*)qualifier.c_str(),
                    qualifier.empty() ? 0 : SQL_NTS, nullptr, 0, nullptr, 0, (SQLCHAR*)"TABLE",
                    SQL_NTS),
          "SQLTables");
    // A NULL column reports a negative length and so comes back as an empty string.
    auto text = [&](int column) {
        char buffer[2048] = {};
        SQLLEN length = 0;
        SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
        return length > 0 ? std::string(buffer) : std::string();
    };
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        Table t;
        t.qualifier = text(1);
        t.owner = text(2);
        t.name = text(3);
        tables.push_back(t);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    long rows = 0;
    // Takes a reference because the pointer it returns must outlive the call; a copy would leave
    // it dangling.
    auto arg = [](std::string& s) { return s.empty() ? nullptr : (SQLCHAR*)s.c_str(); };
    for (Table& t : tables) {
        Check(SQLPrimaryKeys(stmt, arg(t.qualifier), t.qualifier.empty() ? 0 : SQL_NTS,
                             arg(t.owner), t.owner.empty() ? 0 : SQL_NTS, (SQLCHAR*)t.name.c_str(),
                             SQL_NTS),
              "SQLPrimaryKeys");
        long keyColumns = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            ++keyColumns;
            // The values are fetched and dropped, so that their transfer is part of the measured
            // cost.
            const std::string column = text(4);
            SQLSMALLINT seq = 0;
            SQLLEN length = 0;
            SQLGetData(stmt, 5, SQL_C_SSHORT, &seq, 0, &length);
            ++rows;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        // A key of one column has no order to settle, so it costs no second call.
        if (statistics && keyColumns >= 2) {
            Check(SQLStatistics(stmt, arg(t.qualifier), t.qualifier.empty() ? 0 : SQL_NTS,
                                arg(t.owner), t.owner.empty() ? 0 : SQL_NTS,
                                (SQLCHAR*)t.name.c_str(), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
                  "SQLStatistics");
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                text(6);
                text(9);
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
    }
    return rows;
}

void PrintingReporter::ReportError(const std::string& text) {
    ++reports;
    std::cerr << "failed: " << text << '\n';
}

BenchSandbox::BenchSandbox(const std::string& name, Server server) : server_(server) {
    std::string pattern = "/tmp/qdb-" + name + "-XXXXXX";
    // mkdtemp writes the final name over the X's, hence the modifiable string.
    dir_ = mkdtemp(pattern.data());
    {
        // The block closes the files, and so flushes them, before anything reads them. The section
        // names are the driver names used in the connect strings.
        std::ofstream ini(dir_ + "/odbcinst.ini");
        ini << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER_PATH
               "\nSetup=" QDB_KEY_DRIVER_PATH "\n\n[PostgreSQL ANSI]\nDriver=" QDB_PG_DRIVER_PATH
               "\n\n[MariaDB Unicode]\nDriver=" QDB_MARIADB_DRIVER_PATH "\n";
        std::ofstream(dir_ + "/odbc.ini");
        std::ofstream(dir_ + "/user-odbc.ini");
    }
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir_ + "/user-odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);

    script_ = std::string(QDB_SOURCE_DIR "/scripts/") +
              (server == Server::MariaDb ? "test-mariadb" : "test-postgres");
    if (Shell(script_ + " start " + dir_ + "/server >/dev/null") == 0)
        std::ifstream(dir_ + "/server/port") >> port_;
}

// The server stops before its directory goes. QDB_KEEP_BENCH set to any value, even an empty one,
// keeps the directory.
BenchSandbox::~BenchSandbox() {
    if (started())
        Shell(script_ + " stop " + dir_ + "/server");
    if (!std::getenv("QDB_KEEP_BENCH")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string BenchSandbox::connectString(const std::string& database) const {
    const std::string port = std::to_string(port_);
    return mariaDb() ? "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + port +
                           ";Database=" + database + ";Uid=root;Pwd=;"
                     : "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=" + port +
                           ";Database=" + database + ";Uid=postgres;Pwd=;";
}

// Without ON_ERROR_STOP psql would exit with 0 after a failed statement, and the check below would
// miss it.
void BenchSandbox::runSqlFile(const std::string& database, const std::string& file) const {
    const std::string port = std::to_string(port_);
    const std::string command =
        mariaDb() ? "mariadb --no-defaults -h 127.0.0.1 -P " + port + " -u root " + database +
                        " < " + file
                  : "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + port + " -U postgres -d " +
                        (database.empty() ? "postgres" : database) + " -f " + file + " >/dev/null";
    if (Shell(command) != 0)
        throw std::runtime_error("failed: " + command);
}

// Needs views to be no more than tables, since view v selects from tabela_v.
void BenchSandbox::createSource(const std::string& database, int tables, int views) const {
    const std::string file = dir_ + "/" + database + ".sql";
    std::ofstream sql(file);
    if (!mariaDb())
        sql << "BEGIN;\n"; // MariaDB commits each CREATE by itself
    // Seeded with the table count, so the same size gives the same keys in every run.
    std::mt19937 random(tables);
    const char* orders[] = {"c1", "c2, c1", "c3, c1, c2"};
    for (int i = 0; i < tables; ++i) {
        const int r = static_cast<int>(random() % 100);
        // Out of 100 draws about 60 give a one-column key, 25 two, 10 three and 5 none: r = 84
        // gives 2, r = 85 gives 3, r = 95 gives 0. The longer keys list their columns out of table
        // order, so key order and column order differ.
        const int keyColumns = r < 60 ? 1 : r < 85 ? 2 : r < 95 ? 3 : 0;
        sql << "CREATE TABLE tabela_" << i
            << " (c1 int NOT NULL, c2 int NOT NULL, c3 int NOT NULL, nome text";
        if (keyColumns > 0)
            sql << ", PRIMARY KEY (" << orders[keyColumns - 1] << ")";
        sql << ");\n";
        // A transaction of every table would outgrow the server's lock table.
        if (!mariaDb() && i % 2000 == 1999)
            sql << "COMMIT;\nBEGIN;\n";
    }
    for (int v = 0; v < views; ++v)
        sql << "CREATE VIEW visao_" << v << " AS SELECT * FROM tabela_" << v << ";\n";
    if (!mariaDb())
        sql << "COMMIT;\n";
    // Closed here so that the client started below reads the complete file.
    sql.close();
    const std::string create = dir_ + "/create-" + database + ".sql";
    std::ofstream(create) << "CREATE DATABASE " << database << ";\n";
    // CREATE DATABASE goes in a file of its own, as PostgreSQL refuses it inside a transaction and
    // the new database cannot be connected to before it exists.
    runSqlFile("", create);
    runSqlFile(database, file);
}

} // namespace qdb::bench
