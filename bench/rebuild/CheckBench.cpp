// Benchmark of `check` against `rebuild` on one PostgreSQL source of N tables
// (default 2,000), side by side: (a) the check (key table read back read-only,
// catalogue read by RebuildRun's passes, compared), (b) a whole rebuild of the
// same system into the same key database, (c) the key table read alone, the
// check's own share. Each round runs (a) and (b) in turn, in alternating
// order; the fastest of each and the median of the rounds' a/b are reported.
// Every measure runs in a child process of its own (its peak memory is its own).
//
//   check_bench [--rounds R] [tables...]     default: 5 rounds of 2000
#include "bench/support/BenchSupport.h"
#include "core/ErrorReporter.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"
#include "keydb/KeyTableReader.h"
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildProgress.h"
#include "rebuild/run/RebuildRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using namespace qdb::bench;

int main(int argc, char** argv) {
    const BenchOptions options = ParseBenchOptions(argc, argv, 5, {2000});
    const int rounds = options.rounds;

    const BenchSandbox sandbox("check-bench");
    if (!sandbox.started())
        return 1;
    const std::string& workDir = sandbox.dir();

    std::cout
        << "rounds: " << rounds << "\n"
        << "tables | (a) check s  peak MiB | (b) rebuild s  peak MiB | a/b  median a/b | (c) key table read s\n";
    int status = 0;
    for (const int tables : options.sizes) {
        const std::string database = "check_" + std::to_string(tables);
        sandbox.createSource(database, tables);
        const std::string keyDir = workDir + "/key-" + database + "/";
        fs::create_directories(keyDir);
        const std::string keyFile = keyDir + "VADIDIZU.MDB";
        qdb::SettingsStore settings(workDir + "/settings-" + database + ".ini");
        settings.AddSystem("Bench");
        settings.SaveSetting("Bench", "Connect", "Connect String", sandbox.connectString(database));
        settings.SaveSetting("Bench", "Connect", "Table Owner", "public");
        SilentProgress progress;
        PrintingReporter reporter;
        const auto rebuild = [&] {
            qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
            run.ExecutaAtualizacao();
            return run.Sucesso();
        };
        const auto check = [&] {
            return qdb::CheckKeyTable(settings, reporter, progress, "Bench", keyDir, false)
                       .status == qdb::KeyTableCheckResult::Current;
        };
        if (!qdb::CreateAccessDatabase(keyFile) || InChild(rebuild).value != 1)
            return 1; // the key table the checks compare with

        Measure a, b, c;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            Measure ra, rb;
            if (round % 2 == 0) {
                ra = InChild(check);
                rb = InChild(rebuild);
            } else {
                rb = InChild(rebuild);
                ra = InChild(check);
            }
            const Measure rc = InChild([&] {
                std::vector<qdb::KeyTableRow> rows;
                std::string error;
                return qdb::ReadKeyTable(keyFile, "BENCHPK", rows, error) ==
                       qdb::KeyTableRead::Read;
            });
            if (ra.value != 1 || rb.value != 1 || rc.value != 1)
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
                    a.seconds / b.seconds, Median(ratios), c.seconds);
        std::fflush(stdout);
    }
    return status;
}
