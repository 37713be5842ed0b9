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
#include "bench/support/BenchSupport.h"
#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RebuildRun.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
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

using namespace qdb::bench;

std::string workDir;
const BenchSandbox* sandbox = nullptr;
std::string connectString(const std::string& database) { return sandbox->connectString(database); }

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
    RestartClock();
    qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
    run.setCatalogConnections(connections);
    run.ExecutaAtualizacao();
    return run.Sucesso() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const BenchOptions options = ParseBenchOptions(argc, argv, 3, {2000, 8000});
    const int rounds = options.rounds;

    const BenchSandbox benchSandbox("parallel-bench");
    if (!benchSandbox.started())
        return 1;
    sandbox = &benchSandbox;
    workDir = benchSandbox.dir();

    const int ks[] = {1, 2, 4, 8};
    std::cout << "cores: " << std::thread::hardware_concurrency() << ", rounds: " << rounds
              << "; fastest of the rounds; x loop: time / the single-connection loop's;"
                 " CPU x k=1: client CPU / k = 1's\n";
    std::cout << "tables  measure                       s  x loop  peak MiB   CPU s  CPU x k=1\n";
    int status = 0;
    for (int tables : options.sizes) {
        const std::string database = "bench_" + std::to_string(tables);
        sandbox->createSource(database, tables);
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
            keepFastest(loop, InChild([&] { return CatalogueLoop(connectString(database)); }));
            for (std::size_t j = 0; j < std::size(ks); ++j) {
                const std::string keyDir = workDir + "/key-" + database + "-" +
                                           std::to_string(round) + "-" + std::to_string(ks[j]) +
                                           "/";
                keepFastest(runs[j],
                            InChild([&] { return wholeRebuild(database, keyDir, ks[j]); }));
            }
        }
        auto line = [&](const std::string& what, const Measure& m) {
            char text[200];
            std::snprintf(text, sizeof text, "%6d  %-26s %6.2f  %6.3f  %8.1f  %6.2f  %9.2f\n",
                          tables, what.c_str(), m.seconds, m.seconds / loop.seconds,
                          m.peakKiB / 1024.0, m.cpu, m.cpu / runs[0].cpu);
            std::cout << text << std::flush;
        };
        line("single-connection loop", loop);
        for (std::size_t j = 0; j < std::size(ks); ++j)
            line("rebuild k = " + std::to_string(ks[j]), runs[j]);
    }
    return status;
}
