// Benchmark of `check` against `rebuild` on one PostgreSQL source of N tables
// (default 2,000), side by side: (a) the check (key table read back read-only,
// catalogue read by RebuildRun's passes, compared), (b) a whole rebuild of the
// same system into the same key database, (c) the key table read alone, the
// check's own share. Each round runs (a) and (b) in turn, in alternating
// order; the fastest of each and the median of the rounds' a/b are reported.
// Every measure runs in a child process of its own (its peak memory is its own).
//
//   check_bench [--rounds R] [tables...]     default: 5 rounds of 2000
#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "keydb/KeyTableReader.h"
#include "rebuild/KeyTableCheck.h"
#include "rebuild/RebuildProgress.h"
#include "rebuild/RebuildRun.h"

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
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string workDir;
int pgPort = 0;

int sh(const std::string& command) { return std::system(command.c_str()); }

void psql(const std::string& database, const std::string& input) {
    if (sh("psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(pgPort) +
           " -U postgres -d " + database + " " + input + " >/dev/null") != 0)
        throw std::runtime_error("psql failed on " + database);
}

// The rebuild benchmark's mix: about 60 % one-column keys, 25 % two, 10 % three, 5 % none.
void createSource(const std::string& database, int tables) {
    const std::string file = workDir + "/" + database + ".sql";
    std::ofstream sql(file);
    sql << "BEGIN;\n";
    std::mt19937 random(tables);
    const char* orders[] = {"c1", "c2, c1", "c3, c1, c2"};
    for (int i = 0; i < tables; ++i) {
        const int r = static_cast<int>(random() % 100);
        const int keyColumns = r < 60 ? 1 : r < 85 ? 2 : r < 95 ? 3 : 0;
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

struct SilentProgress : qdb::RebuildProgress {
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
};

struct PrintingReporter : qdb::ErrorReporter {
    void ReportError(const std::string& text) override { std::cerr << "failed: " << text << '\n'; }
};

struct Measure {
    double seconds = 1e9;
    long peakKiB = 0;
    bool ok = false;
};

// Runs body (true on success) in a child process, timed there.
template <class Body> Measure inChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    if (fork() == 0) {
        close(fds[0]);
        Measure m;
        const auto start = std::chrono::steady_clock::now();
        try {
            m.ok = body();
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        }
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m.peakKiB = usage.ru_maxrss;
        (void)!write(fds[1], &m, sizeof m);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    (void)!read(fds[0], &m, sizeof m);
    close(fds[0]);
    wait(nullptr);
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {2000};

    char pattern[] = "/tmp/qdb-check-bench-XXXXXX";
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

    std::cout
        << "rounds: " << rounds << "\n"
        << "tables | (a) check s  peak MiB | (b) rebuild s  peak MiB | a/b  median a/b | (c) key table read s\n";
    int status = 0;
    for (const int tables : sizes) {
        const std::string database = "check_" + std::to_string(tables);
        createSource(database, tables);
        const std::string keyDir = workDir + "/key-" + database + "/";
        fs::create_directories(keyDir);
        const std::string keyFile = keyDir + "VADIDIZU.MDB";
        qdb::SettingsStore settings(workDir + "/settings-" + database + ".ini");
        settings.AddSystem("Bench");
        settings.SaveSetting(
            "Bench", "Connect", "Connect String",
            "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=" + std::to_string(pgPort) +
                ";Database=" + database + ";Uid=postgres;Pwd=;");
        settings.SaveSetting("Bench", "Connect", "Table Owner", "public");
        SilentProgress progress;
        PrintingReporter reporter;
        const auto rebuild = [&] {
            qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
            run.ExecutaAtualizacao();
            return run.Sucesso;
        };
        const auto check = [&] {
            return qdb::CheckKeyTable(settings, reporter, progress, "Bench", keyDir, keyFile, false)
                       .status == qdb::KeyTableCheckResult::Current;
        };
        if (!qdb::CreateAccessDatabase(keyFile) || !inChild(rebuild).ok)
            return 1; // the key table the checks compare with

        Measure a, b, c;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            Measure ra, rb;
            if (round % 2 == 0) {
                ra = inChild(check);
                rb = inChild(rebuild);
            } else {
                rb = inChild(rebuild);
                ra = inChild(check);
            }
            const Measure rc = inChild([&] {
                std::vector<qdb::KeyTableRow> rows;
                std::string error;
                return qdb::ReadKeyTable(keyFile, "BENCHPK", rows, error) ==
                       qdb::KeyTableRead::Read;
            });
            if (!ra.ok || !rb.ok || !rc.ok)
                status = 1;
            ratios.push_back(ra.seconds / rb.seconds);
            std::fprintf(
                stderr, "  %d tables, round %d: (a) %.3f s  (b) %.3f s  a/b %.3f  (c) %.4f s\n",
                tables, round + 1, ra.seconds, rb.seconds, ra.seconds / rb.seconds, rc.seconds);
            if (ra.seconds < a.seconds)
                a = ra;
            if (rb.seconds < b.seconds)
                b = rb;
            if (rc.seconds < c.seconds)
                c = rc;
        }
        std::printf("%6d | %11.3f  %8.1f | %13.3f  %8.1f | %.3f  %10.3f | %20.4f\n", tables,
                    a.seconds, a.peakKiB / 1024.0, b.seconds, b.peakKiB / 1024.0,
                    a.seconds / b.seconds, median(ratios), c.seconds);
        std::fflush(stdout);
    }
    sh(std::string(QDB_SOURCE_DIR "/scripts/test-postgres stop ") + pgState);
    if (!std::getenv("QDB_KEEP_BENCH"))
        fs::remove_all(workDir);
    return status;
}
