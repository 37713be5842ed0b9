// Benchmark of the rebuild reading the keys over k source connections, against
// a PostgreSQL source of 2,000 and 8,000 tables: the whole rebuild through
// RebuildRun with k = 1, 2, 4 and 8, side by side with the bare
// single-connection catalogue loop (SQLTables, then one SQLPrimaryKeys per
// table, reading the same columns, writing nothing), the floor of one connection.
//
//   parallel_read_bench [--rounds R] [tables...]     default: 3 rounds of 2000 8000
//
// Each round runs every measure once, each in a child process of its own (its
// peak memory and CPU time are its own); the fastest of the rounds is shown,
// with the peak memory and the client CPU time (user + system, all threads)
// of that run. Starts a throw-away server with scripts/test-postgres.
#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RebuildRun.h"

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
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string workDir;
int pgPort = 0;
std::chrono::steady_clock::time_point timedFrom;

void restartClock() { timedFrom = std::chrono::steady_clock::now(); }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int sh(const std::string& command) { return std::system(command.c_str()); }

void psql(const std::string& database, const std::string& input) {
    const std::string cmd = "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                            std::to_string(pgPort) + " -U postgres -d " + database + " " + input +
                            " >/dev/null";
    if (sh(cmd) != 0)
        throw std::runtime_error("psql failed: " + cmd);
}

// About 60 % one-column keys, 25 % two, 10 % three, 5 % none (as the rebuild
// benchmark's source), keys declared out of column order.
void createSource(const std::string& database, int tables) {
    const std::string file = workDir + "/" + database + ".sql";
    std::ofstream sql(file);
    sql << "BEGIN;\n";
    std::mt19937 random(tables);
    for (int i = 0; i < tables; ++i) {
        const int r = static_cast<int>(random() % 100);
        const int keyColumns = r < 60 ? 1 : r < 85 ? 2 : r < 95 ? 3 : 0;
        const char* orders[] = {"c1", "c2, c1", "c3, c1, c2"};
        sql << "CREATE TABLE tabela_" << i
            << " (c1 int NOT NULL, c2 int NOT NULL, c3 int NOT NULL, nome text";
        if (keyColumns > 0)
            sql << ", PRIMARY KEY (" << orders[keyColumns - 1] << ")";
        sql << ");\n";
    }
    sql << "COMMIT;\n";
    sql.close();
    psql("postgres", "-c 'CREATE DATABASE " + database + "'");
    psql(database, "-f " + file);
}

std::string connectString(const std::string& database) {
    return "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=" + std::to_string(pgPort) +
           ";Database=" + database + ";Uid=postgres;Pwd=;";
}

void check(SQLRETURN rc, const char* what) {
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error(std::string(what) + " failed");
}

// The single-connection floor. Gives the number of key rows read.
long catalogueLoop(const std::string& database) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    check(SQLAllocEnv(&env), "SQLAllocEnv");
    check(SQLAllocConnect(env, &dbc), "SQLAllocConnect");
    const std::string cs = connectString(database);
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          "connect");
    check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt");
    struct Table {
        std::string qualifier, owner, name;
    };
    std::vector<Table> tables;
    check(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"TABLE", SQL_NTS),
          "SQLTables");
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
    auto arg = [](std::string& s) { return s.empty() ? nullptr : (SQLCHAR*)s.c_str(); };
    for (Table& t : tables) {
        check(SQLPrimaryKeys(stmt, arg(t.qualifier), t.qualifier.empty() ? 0 : SQL_NTS,
                             arg(t.owner), t.owner.empty() ? 0 : SQL_NTS, (SQLCHAR*)t.name.c_str(),
                             SQL_NTS),
              "SQLPrimaryKeys");
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            text(4);
            SQLSMALLINT seq = 0;
            SQLLEN length = 0;
            SQLGetData(stmt, 5, SQL_C_SSHORT, &seq, 0, &length);
            ++rows;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return rows;
}

struct SilentProgress : qdb::RebuildProgress {
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
};

struct PrintingReporter : qdb::ErrorReporter {
    void ReportError(const std::string& text) override {
        std::cerr << "rebuild failed: " << text << '\n';
    }
};

// The whole rebuild over k connections; 0 on success.
long wholeRebuild(const std::string& database, const std::string& keyDir, int connections) {
    fs::create_directories(keyDir);
    if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
        throw std::runtime_error("cannot create the key database in " + keyDir);
    qdb::SettingsStore settings(workDir + "/settings-" + database + ".ini");
    settings.AddSystem("Bench");
    settings.SaveSetting("Bench", "Connect", "Connect String", connectString(database));
    SilentProgress progress;
    PrintingReporter reporter;
    restartClock();
    qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
    run.setCatalogConnections(connections);
    run.ExecutaAtualizacao();
    return run.Sucesso ? 0 : 1;
}

// Seconds, peak KiB and CPU seconds of body run in a child process, and its value.
struct Measure {
    double seconds = 1e9;
    long peak = 0;
    double cpu = 0;
    long value = 0;
};
template <class Body> Measure inChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measure m{};
        try {
            restartClock();
            m.value = body();
            m.seconds = secondsSince(timedFrom);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            m.value = -1;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m.peak = usage.ru_maxrss;
        m.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        (void)!write(fds[1], &m, sizeof m);
        _exit(0);
    }
    close(fds[1]);
    Measure m{};
    (void)!read(fds[0], &m, sizeof m);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {2000, 8000};

    char pattern[] = "/tmp/qdb-parallel-bench-XXXXXX";
    workDir = mkdtemp(pattern);
    {
        std::ofstream ini(workDir + "/odbcinst.ini");
        ini << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER_PATH
               "\nSetup=" QDB_KEY_DRIVER_PATH "\n\n[PostgreSQL ANSI]\nDriver=" QDB_PG_DRIVER_PATH
               "\n";
        std::ofstream(workDir + "/odbc.ini");
        std::ofstream(workDir + "/user-odbc.ini");
    }
    setenv("ODBCSYSINI", workDir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (workDir + "/user-odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (workDir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (workDir + "/state").c_str(), 1);

    const std::string pgState = workDir + "/pg";
    if (sh(std::string(QDB_SOURCE_DIR "/scripts/test-postgres start ") + pgState + " >/dev/null") !=
        0)
        return 1;
    std::ifstream(pgState + "/port") >> pgPort;

    const int ks[] = {1, 2, 4, 8};
    std::cout << "cores: " << std::thread::hardware_concurrency() << ", rounds: " << rounds
              << "; fastest of the rounds; x loop: time / the single-connection loop's;"
                 " CPU x k=1: client CPU / k = 1's\n";
    std::cout << "tables  measure                       s  x loop  peak MiB   CPU s  CPU x k=1\n";
    int status = 0;
    for (int tables : sizes) {
        const std::string database = "bench_" + std::to_string(tables);
        createSource(database, tables);
        Measure loop;
        std::vector<Measure> runs(std::size(ks));
        auto keepFastest = [&](Measure& fastest, const Measure& m) {
            if (m.value != 0 && &fastest != &loop)
                status = 1;
            if (m.value < 0)
                status = 1;
            if (m.seconds < fastest.seconds)
                fastest = m;
        };
        for (int round = 0; round < rounds; ++round) {
            keepFastest(loop, inChild([&] { return catalogueLoop(database); }));
            for (std::size_t j = 0; j < std::size(ks); ++j) {
                const std::string keyDir = workDir + "/key-" + database + "-" +
                                           std::to_string(round) + "-" + std::to_string(ks[j]) +
                                           "/";
                keepFastest(runs[j],
                            inChild([&] { return wholeRebuild(database, keyDir, ks[j]); }));
            }
        }
        auto line = [&](const std::string& what, const Measure& m) {
            char text[200];
            std::snprintf(text, sizeof text, "%6d  %-26s %6.2f  %6.3f  %8.1f  %6.2f  %9.2f\n",
                          tables, what.c_str(), m.seconds, m.seconds / loop.seconds,
                          m.peak / 1024.0, m.cpu, m.cpu / runs[0].cpu);
            std::cout << text << std::flush;
        };
        line("single-connection loop", loop);
        for (std::size_t j = 0; j < std::size(ks); ++j)
            line("rebuild k = " + std::to_string(ks[j]), runs[j]);
    }
    sh(std::string(QDB_SOURCE_DIR "/scripts/test-postgres stop ") + pgState);
    if (!std::getenv("QDB_KEEP_BENCH"))
        fs::remove_all(workDir);
    return status;
}
