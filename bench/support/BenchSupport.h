// What the benchmarks against a source server share: an ODBC and settings
// sandbox of their own, the throw-away source server, the source's table mix,
// and the small helpers every measure uses.
#pragma once

#include "core/ErrorReporter.h"
#include "rebuild/run/RebuildProgress.h"

#include <sql.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qdb::bench {

int Shell(const std::string& command);
double Median(std::vector<double> values);
// Throws when the ODBC call failed.
void Check(SQLRETURN rc, const char* what);

// The command line of the benches against a source server:
// [--rounds R] [--source postgres|mariadb] [tables...].
struct BenchOptions {
    int rounds;
    std::vector<int> sizes;
    bool mariaDb = false;
};
// rounds and sizes: what holds when the command line gives none; --source is
// taken only where acceptsSource.
BenchOptions ParseBenchOptions(int argc, char** argv, int rounds, std::vector<int> sizes,
                               bool acceptsSource = false);

double SecondsSince(std::chrono::steady_clock::time_point start);
// User + system seconds.
double CpuSeconds(const rusage& usage);

// One measurement, made in a child process of its own (InChild) so that only
// the body's own time, CPU and memory count.
struct Measure {
    double seconds = 1e9; // wall time from the clock's last start
    double cpu = 0;       // CPU seconds from the clock's last start
    long peakKiB = 0;     // the child's peak resident memory (it starts with the bench's)
    long value = -1;      // what the body gave; -1 when it threw
};
// Runs body in a forked child, the clock started just before it.
Measure InChild(const std::function<long()>& body);
// Starts the clock again: a body calls it once its fixture stands, so that
// only the work compared is timed.
void RestartClock();

// A program run: wall time, and from wait4 its own CPU and peak resident memory.
struct ProgramRun {
    double seconds;
    double cpu;
    long peakKiB;
    int status; // the exit status, or 128 + the signal that ended it
};
// Runs program with args, its output to log; gives its figures once it ended.
// The exec'd process starts with the pages the forked child copied from the
// bench (the kernel counts them into its peak too): the peak of /bin/true run
// the same way shows how much that is.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& log);
// Starts program with args, its output to log, and leaves it running.
pid_t SpawnProgram(const std::vector<std::string>& args, const std::string& log);

struct SilentProgress : RebuildProgress {
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
};

struct PrintingReporter : ErrorReporter {
    int reports = 0;
    void ReportError(const std::string& text) override;
};

// One ODBC connection, made with the ODBC 2.x calls as the run makes it, freed in order.
struct Connection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    explicit Connection(const std::string& connectString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void exec(const std::string& sql);
};

// The catalogue floor of a rebuild: SQLTables (restricted to qualifier when
// one is given), then one SQLPrimaryKeys per table through one connection,
// reading the same columns, writing nothing. Gives the number of key rows
// read. With statistics, each key of two or more columns is followed by
// SQLStatistics, as the key order of some drivers needs.
long CatalogueLoop(const std::string& connectString, const std::string& qualifier = "",
                   bool statistics = false);

// A temporary folder that ODBCSYSINI, ODBCINI and the XDG folders point at,
// registering the key database driver, PostgreSQL's ANSI driver and MariaDB's,
// with a source server (scripts/test-postgres or scripts/test-mariadb) started
// in it. Stops the server and removes the folder at the end, unless
// QDB_KEEP_BENCH is set.
class BenchSandbox {
public:
    enum class Server { Postgres, MariaDb };
    BenchSandbox(const std::string& name, Server server = Server::Postgres);
    ~BenchSandbox();
    BenchSandbox(const BenchSandbox&) = delete;
    BenchSandbox& operator=(const BenchSandbox&) = delete;

    bool started() const { return port_ > 0; }
    const std::string& dir() const { return dir_; }
    int port() const { return port_; }
    bool mariaDb() const { return server_ == Server::MariaDb; }

    std::string connectString(const std::string& database) const;
    // Runs the SQL file in database ("" for the server's own).
    void runSqlFile(const std::string& database, const std::string& file) const;
    // A database of that many tables: about 60 % one-column keys, 25 % two,
    // 10 % three, 5 % none, keys declared out of column order, and views.
    void createSource(const std::string& database, int tables, int views = 0) const;

private:
    std::string dir_;
    Server server_;
    std::string script_;
    int port_ = 0;
};

} // namespace qdb::bench
