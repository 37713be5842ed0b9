// Benchmark of the rebuild run against a PostgreSQL or MariaDB source of 500,
// 2,000 and 8,000 tables: (a) the whole rebuild through RebuildRun beside (b)
// the bare catalogue work it cannot avoid (SQLTables, then one SQLPrimaryKeys
// per table through the same driver, reading the same columns, writing
// nothing).
//
//   rebuild_bench [--source postgres|mariadb] [--rounds R] [tables...]
//                 default: PostgreSQL, 3 rounds of 500 2000 8000
//
// Each round runs every measure once, (a), (b) and (f) side by side (each
// taking the first, second and third place in turn from round to round); the fastest of each is
// reported, as the machine's other load only ever adds time, with the ratio of the fastest and the
// median of each round's (a)/(b) (each round is also printed on standard error). CPU is the
// client's user + system time, the median of the rounds; (a), (b) and (c) each run in a forked
// child, so only its own time counts. (c) writes the same rows alone, the way the run replaces a
// key table (one transaction, one prepared insert): the key database's share of (a). (p) runs the
// built `quibel-keydb rebuild` itself, exec'd, and takes its wall time, CPU and peak resident
// memory from wait4: the program's own, which the forked children cannot give, as they start with
// the bench's memory. (q) the bare catalogue loop of (b) as a C program of its own
// (bare_catalogue_loop), exec'd the same way: its peak is what the source's
// driver and the libraries any ODBC client loads take; p-q, the most (p)
// took beyond it, is the program's own share.
// (r): one more (p) run during which a separate reader process loops over the
// system's key table and another system's, the family's programs' way (the
// PK Connect String, a connect and a SELECT of every row each time): its
// longest single wait (a connect or a whole SELECT), its median, the reads
// made, the reads refused.
// (f) the catalogue work with one SQLStatistics for each key of two or more
// columns, as the run makes where the driver's KEY_SEQ cannot be trusted
// (odbc-mariadb): what that second call costs, and a/f: the whole rebuild
// against all the catalogue work it needs there.
// The MariaDB source is one database, named as "Table Qualifier".
// Starts a throw-away server with scripts/test-postgres or scripts/test-mariadb.
#include "bench/support/BenchSupport.h"
#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RebuildRun.h"

#include <csignal>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace qdb::bench;

std::string workDir;
bool mariaDb = false; // the source's engine: PostgreSQL unless --source mariadb
const BenchSandbox* sandbox = nullptr;

std::string connectString(const std::string& database) { return sandbox->connectString(database); }

// MariaDB's root sees every database of the server: the listing is kept to
// the source's own, as a user would set it.
std::string tableQualifier(const std::string& database) { return mariaDb ? database : ""; }

// (a): the whole rebuild. Gives the number of reports (0 on success).
int wholeRebuild(const std::string& database, const std::string& keyDir) {
    fs::create_directories(keyDir);
    if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
        throw std::runtime_error("cannot create the key database in " + keyDir);
    qdb::SettingsStore settings(workDir + "/settings-" + database + ".ini");
    settings.AddSystem("Bench");
    settings.SaveSetting("Bench", "Connect", "Connect String", connectString(database));
    settings.SaveSetting("Bench", "Connect", "Table Qualifier", tableQualifier(database));
    SilentProgress progress;
    PrintingReporter reporter;
    RestartClock();
    qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
    run.ExecutaAtualizacao();
    return run.Sucesso() ? 0 : std::max(1, reporter.reports);
}

std::string keyConnectString(const std::string& keyDir) {
    return "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + keyDir + "VADIDIZU.MDB";
}

// A key table written the way the run replaces one: one transaction, one
// prepared insert with bound parameters.
void writeKeyTable(Connection& key, const std::string& table, long rows) {
    Check(SQLSetConnectAttr(key.dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          "autocommit off");
    SQLFreeStmt(key.stmt, SQL_CLOSE);
    SQLExecDirect(key.stmt, (SQLCHAR*)("DROP TABLE " + table).c_str(),
                  SQL_NTS); // none there yet is no error
    SQLFreeStmt(key.stmt, SQL_CLOSE);
    key.exec("CREATE TABLE " + table +
             " ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  SHORT NOT NULL)");
    key.exec("CREATE INDEX TabelaIDX ON " + table + "(TABELA,ORDEM)");
    const std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?)";
    Check(SQLPrepare(key.stmt, (SQLCHAR*)insert.c_str(), SQL_NTS), "SQLPrepare");
    char tabela[64], campo[64];
    SQLLEN tabelaLength = SQL_NTS, campoLength = SQL_NTS, ordemLength = 0;
    SQLSMALLINT ordem = 0;
    Check(SQLBindParameter(key.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0, tabela,
                           sizeof tabela, &tabelaLength),
          "bind");
    Check(SQLBindParameter(key.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, campo,
                           sizeof campo, &campoLength),
          "bind");
    Check(SQLBindParameter(key.stmt, 3, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &ordem,
                           0, &ordemLength),
          "bind");
    for (long i = 0; i < rows; ++i) {
        std::snprintf(tabela, sizeof tabela, "tabela_%ld", i / 2);
        std::snprintf(campo, sizeof campo, "c%ld", i % 3 + 1);
        ordem = static_cast<SQLSMALLINT>(i % 3 + 1);
        Check(SQLExecute(key.stmt), "SQLExecute");
    }
    SQLFreeStmt(key.stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(key.stmt, SQL_CLOSE);
    Check(SQLTransact(key.env, key.dbc, SQL_COMMIT), "commit");
    SQLSetConnectAttr(key.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
}

// (c): the key database's share alone. Gives the rows written.
long replacementOnly(long rows, const std::string& keyDir) {
    fs::create_directories(keyDir);
    if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
        throw std::runtime_error("cannot create the key database in " + keyDir);
    RestartClock();
    Connection key(keyConnectString(keyDir));
    Check(key.connected ? SQL_SUCCESS : SQL_ERROR, "connect");
    writeKeyTable(key, "BENCHPK", rows);
    return rows;
}

// Settings of the program's own store ($XDG_CONFIG_HOME/sorvane/settings.ini):
// the system "Bench" reading database, its key table in keyDir.
void configureProgram(const std::string& database, const std::string& keyDir) {
    qdb::SettingsStore settings(workDir + "/config/sorvane/settings.ini");
    settings.AddSystem("Bench");
    settings.SaveSetting("Bench", "Connect", "Connect String", connectString(database));
    settings.SaveSetting("Bench", "Connect", "Table Qualifier", tableQualifier(database));
    settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", keyDir);
}

ProgramRun runRebuildProgram(const std::string& log) {
    const ProgramRun run = RunProgram({QDB_KEYDB_PATH, "rebuild", "Bench"}, log);
    if (run.status != 0) {
        std::cerr << "quibel-keydb rebuild exited with " << run.status << ":\n";
        Shell("tail -5 '" + log + "' >&2");
    }
    return run;
}

// What the reader saw.
struct ReaderFigures {
    double longest;
    double median;
    long reads;
    long refused;
    long partial;
};

// The reader: until told to stop (SIGTERM), connects with the PK Connect
// String and reads every row of each table, timing each connect and each
// SELECT; a refused connect or read counts and the loop goes on. partial:
// reads of the first table with a row count other than one of `counts`.
ReaderFigures readKeyTables(const std::string& pkConnectString,
                            const std::vector<std::string>& tables, const std::vector<long>& counts,
                            int readyFd) {
    static volatile std::sig_atomic_t stop = 0;
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::vector<double> waits;
    ReaderFigures f{};
    auto timed = [&](auto step) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = step();
        waits.push_back(SecondsSince(start));
        ++f.reads;
        if (!ok)
            ++f.refused;
        return ok;
    };
    bool ready = false;
    while (!stop) {
        std::unique_ptr<Connection> key;
        if (!timed([&] {
                key = std::make_unique<Connection>(pkConnectString);
                return key->connected;
            }))
            continue;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            long rows = 0;
            const bool ok = timed([&] {
                const std::string select = "SELECT TABELA, CAMPO, ORDEM FROM " + tables[t];
                if (!SQL_SUCCEEDED(SQLExecDirect(key->stmt, (SQLCHAR*)select.c_str(), SQL_NTS)))
                    return false;
                SQLRETURN rc;
                while (SQL_SUCCEEDED(rc = SQLFetch(key->stmt)))
                    ++rows;
                SQLFreeStmt(key->stmt, SQL_CLOSE);
                return rc == SQL_NO_DATA;
            });
            if (ok && t == 0 && std::find(counts.begin(), counts.end(), rows) == counts.end())
                ++f.partial;
        }
        if (!ready) {
            (void)!write(readyFd, "r", 1); // the first reads are done: the run may start
            ready = true;
        }
    }
    f.longest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    f.median = waits.empty() ? 0 : Median(waits);
    return f;
}

// (r): a program run with a reader process beside it, from before its start
// to its end.
ReaderFigures rebuildWhileReading(const std::string& keyDir, const std::vector<long>& counts,
                                  const std::string& log) {
    int ready[2], result[2];
    if (pipe(ready) != 0 || pipe(result) != 0)
        throw std::runtime_error("pipe");
    const pid_t reader = fork();
    if (reader == 0) {
        close(ready[0]);
        close(result[0]);
        ReaderFigures f{};
        try {
            f = readKeyTables(qdb::RebuildRun::PKConnectString(keyDir), {"BENCHPK", "OUTROPK"},
                              counts, ready[1]);
        } catch (const std::exception& e) {
            std::cerr << "reader: " << e.what() << '\n';
            f.refused = -1;
        }
        (void)!write(result[1], &f, sizeof f);
        _exit(0);
    }
    close(ready[1]);
    close(result[1]);
    char c;
    (void)!read(ready[0], &c, 1);
    const ProgramRun run = runRebuildProgram(log);
    kill(reader, SIGTERM);
    ReaderFigures f{};
    if (read(result[0], &f, sizeof f) != sizeof f)
        f.refused = -1;
    close(ready[0]);
    close(result[0]);
    waitpid(reader, nullptr, 0);
    if (run.status != 0)
        f.refused = -1;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const BenchOptions options = ParseBenchOptions(argc, argv, 3, {500, 2000, 8000}, true);
    const int rounds = options.rounds;
    mariaDb = options.mariaDb;

    // An ODBC configuration of its own, like the tests', and the source's server.
    const BenchSandbox benchSandbox("rebuild-bench", mariaDb ? BenchSandbox::Server::MariaDb
                                                             : BenchSandbox::Server::Postgres);
    if (!benchSandbox.started())
        return 1;
    sandbox = &benchSandbox;
    workDir = benchSandbox.dir();

    const long spawnFloorKiB = RunProgram({"/bin/true"}, "/dev/null").peakKiB;
    std::cout << "source: " << (mariaDb ? "MariaDB" : "PostgreSQL")
              << ", cores: " << std::thread::hardware_concurrency() << ", rounds: " << rounds
              << ", peak of /bin/true spawned the same way: " << spawnFloorKiB / 1024.0 << " MiB\n";
    std::cout
        << "tables  rows | (b) catalogue s  CPU s | (a) rebuild s  CPU s | a/b fastest  median"
           " | (c) replacement s | (p) quibel-keydb s  CPU s  peak MiB | (q) peak MiB  p-q MiB | (r) reader longest ms  median ms"
           "  reads  refused  partial | (f) b+statistics s  CPU s  median f/b  a/f fastest  median\n";
    int status = 0;
    for (int tables : options.sizes) {
        const std::string database = "bench_" + std::to_string(tables);
        sandbox->createSource(database, tables, 5);
        // The program's key database: made once, its key table replaced by every run,
        // beside another system's table that the reader reads too.
        const std::string programKeyDir = workDir + "/program-" + database + "/";
        fs::create_directories(programKeyDir);
        if (!qdb::CreateAccessDatabase(programKeyDir + "VADIDIZU.MDB"))
            throw std::runtime_error("cannot create the key database in " + programKeyDir);
        {
            Connection key(keyConnectString(programKeyDir));
            Check(key.connected ? SQL_SUCCESS : SQL_ERROR, "connect");
            writeKeyTable(key, "OUTROPK", 1000);
        }
        configureProgram(database, programKeyDir);
        const std::string log = workDir + "/program-" + database + ".log";

        Measure a, b, c, f;
        ProgramRun p{1e9, 0, 0, 0};
        // a/b, f/b and a/f of each round, and the CPU of (a), (b), (f) and (p)
        std::vector<double> ratios, statisticsRatios, ratiosToStatistics, cpuA, cpuB, cpuF, cpuP;
        long peak = 0, barePeak = 0, ownShare = 0;
        auto keepFastest = [&](Measure& fastest, const Measure& m) {
            if (m.value < 0)
                status = 1;
            if (m.seconds < fastest.seconds)
                fastest = m;
        };
        for (int round = 0; round < rounds; ++round) {
            const std::string suffix = database + "-" + std::to_string(round) + "/";
            Measure ra, rb, rf;
            const std::vector<std::function<void()>> sideBySide = {
                [&] {
                    ra = InChild([&] {
                        return static_cast<long>(
                            wholeRebuild(database, workDir + "/key-" + suffix));
                    });
                },
                [&] {
                    rb = InChild([&] {
                        return CatalogueLoop(connectString(database), tableQualifier(database));
                    });
                },
                [&] {
                    rf = InChild([&] {
                        return CatalogueLoop(connectString(database), tableQualifier(database),
                                             true);
                    });
                },
            };
            // Each measure takes each place in turn: the machine's load drifts.
            for (std::size_t k = 0; k < sideBySide.size(); ++k)
                sideBySide[(k + static_cast<std::size_t>(round)) % sideBySide.size()]();
            if (ra.value != 0)
                status = 1;
            const Measure rc = InChild(
                [&] { return replacementOnly(rb.value, workDir + "/replacement-" + suffix); });
            const ProgramRun rp = runRebuildProgram(log);
            if (rp.status != 0)
                status = 1;
            const ProgramRun rq =
                RunProgram({QDB_BARE_LOOP_PATH, connectString(database), tableQualifier(database)},
                           workDir + "/bare-loop.log");
            if (rq.status != 0)
                status = 1;
            ratios.push_back(ra.seconds / rb.seconds);
            statisticsRatios.push_back(rf.seconds / rb.seconds);
            ratiosToStatistics.push_back(ra.seconds / rf.seconds);
            cpuA.push_back(ra.cpu);
            cpuB.push_back(rb.cpu);
            cpuF.push_back(rf.cpu);
            cpuP.push_back(rp.cpu);
            peak = std::max(peak, rp.peakKiB);
            barePeak = std::max(barePeak, rq.peakKiB);
            ownShare = std::max(ownShare, rp.peakKiB - rq.peakKiB);
            std::fprintf(
                stderr,
                "  %d tables, round %d: (b) %.2f s CPU %.3f s  (a) %.2f s CPU %.3f s  a/b %.3f"
                "  (c) %.3f s  (p) %.2f s CPU %.3f s peak %.1f MiB  (q) peak %.1f MiB  (f) %.2f s CPU %.3f s"
                "  f/b %.3f  a/f %.3f\n",
                tables, round + 1, rb.seconds, rb.cpu, ra.seconds, ra.cpu, ra.seconds / rb.seconds,
                rc.seconds, rp.seconds, rp.cpu, rp.peakKiB / 1024.0, rq.peakKiB / 1024.0,
                rf.seconds, rf.cpu, rf.seconds / rb.seconds, ra.seconds / rf.seconds);
            keepFastest(b, rb);
            keepFastest(a, ra);
            keepFastest(c, rc);
            keepFastest(f, rf);
            if (rp.seconds < p.seconds)
                p = rp;
        }
        const ReaderFigures r = rebuildWhileReading(programKeyDir, {b.value}, log);
        if (r.refused != 0 || r.partial != 0)
            status = 1;
        char line[600];
        std::snprintf(
            line, sizeof line,
            "%6d %5ld | %15.2f  %5.3f | %13.2f  %5.3f | %11.3f  %6.3f | %17.3f | %18.2f  %5.3f  %8.1f"
            " | %13.1f  %8.1f"
            " | %21.1f  %9.1f  %5ld  %7ld  %7ld | %17.2f  %5.3f  %10.3f  %10.3f  %6.3f\n",
            tables, b.value, b.seconds, Median(cpuB), a.seconds, Median(cpuA),
            a.seconds / b.seconds, Median(ratios), c.seconds, p.seconds, Median(cpuP),
            peak / 1024.0, barePeak / 1024.0, ownShare / 1024.0, 1000 * r.longest, 1000 * r.median,
            r.reads, r.refused, r.partial, f.seconds, Median(cpuF), Median(statisticsRatios),
            a.seconds / f.seconds, Median(ratiosToStatistics));
        std::cout << line << std::flush;
    }
    return status;
}
