// How long reading the settings of many registered systems takes: every
// system's two connect strings read in a loop, and quibel-keydb's "systems"
// and "status" end to end, each on a settings file of that many systems (status
// also looks for the systems that share a key table: once for all of them).
//   bench_settings_systems [--bare] [count ...]   (default 1000 10000)
// --bare: the systems' names only, no connect strings.
#include "core/SettingsStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Written as text: through the store each system would cost a rewrite.
static void WriteSettings(const fs::path& file, const fs::path& keyDir, int count, bool bare) {
    std::ofstream out(file);
    out << "[Sorvane\\Connect]\nPath VadidiZU=" << keyDir.string() << "/\n\n[Systems]\n";
    for (int i = 0; i < count; ++i)
        out << "Sistema " << i << "\n";
    for (int i = 0; i < count && !bare; ++i)
        out << "\n[Sistema " << i << "\\Connect]\nConnect String=DSN=ORIGEM" << i
            << ";UID=leitor\nPK Connect String=DSN=VADIDIZU;DBQ=" << keyDir.string()
            << "/VADIDIZU.MDB\n";
}

static double ReadLoop(const fs::path& file) {
    const auto start = Clock::now();
    qdb::SettingsStore store(file);
    const std::vector<std::string> names = store.ListSystems().value();
    for (const std::string& name : names) {
        store.GetSetting(name, "Connect", "Connect String", "");
        store.GetSetting(name, "Connect", "PK Connect String", "");
    }
    return Seconds(start);
}

// An ODBC configuration of its own that registers the key database driver,
// so that status finds a real key database and the system's files stay alone.
static std::string Environment(const fs::path& home) {
    return "XDG_CONFIG_HOME='" + home.string() + "' ODBCSYSINI='" + home.string() +
           "' ODBCINSTINI=odbcinst.ini ODBCINI='" + (home / "user-odbc.ini").string() + "' ";
}

static double Command(const fs::path& home, const char* command) {
    const std::string line =
        Environment(home) + "'" QDB_KEYDB_PROGRAM "' " + command + " >/dev/null";
    const auto start = Clock::now();
    if (std::system(line.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", line.c_str());
    return Seconds(start);
}

int main(int argc, char** argv) {
    std::vector<int> counts;
    bool bare = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--bare")
            bare = true;
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {1000, 10000};
    const fs::path scratch =
        fs::temp_directory_path() / ("bench-settings-" + std::to_string(getpid()));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%8s %8s %12s %12s %12s %12s\n", "systems", "KB", "file age", "read loop s",
                "systems s", "status s");
    for (int count : counts) {
        const fs::path home = scratch / std::to_string(count);
        const fs::path file = home / "sorvane" / "settings.ini";
        fs::create_directories(file.parent_path());
        std::ofstream(home / "odbcinst.ini")
            << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER "\nSetup=" QDB_KEY_DRIVER
               "\n";
        std::ofstream(home / "odbc.ini").flush();
        std::ofstream(home / "user-odbc.ini").flush();
        // Status then finds it and writes nothing.
        if (std::system((Environment(home) + "'" QDB_KEYDB_PROGRAM "' create '" + home.string() +
                         "' >/dev/null")
                            .c_str()) != 0)
            std::fprintf(stderr, "failed: create %s\n", home.c_str());
        WriteSettings(file, home, count, bare);
        // Fresh: read just after the write, as a script's next command does;
        // settled: some seconds later.
        for (const char* age : {"fresh", "settled"}) {
            const bool fresh = std::string(age) == "fresh";
            if (!fresh)
                std::this_thread::sleep_for(std::chrono::seconds(3));
            auto touch = [&] {
                if (fresh)
                    fs::last_write_time(file, fs::file_time_type::clock::now());
            };
            touch();
            const double loop = ReadLoop(file);
            touch();
            const double systems = Command(home, "systems");
            touch();
            const double status = Command(home, "status");
            std::printf("%8d %8ju %12s %12.3f %12.3f %12.3f\n", count,
                        static_cast<uintmax_t>(fs::file_size(file) / 1024), age, loop, systems,
                        status);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
