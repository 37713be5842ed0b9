// The key database at a family's scale: R reader processes read the key
// tables in a loop, as the family's programs on many machines do, while S
// systems of T tables each are rebuilt at once (S quibel-keydb processes, the
// built program exec'd), the key tables on the file, on PostgreSQL and on
// MariaDB in turn. Per key database: the reads that saw a partial table (a row
// count other than the whole table's; goal 0), the reads refused (a connect or
// a SELECT that failed), the longest read and the median one (a SELECT with
// all its fetches), the rebuilds' time (from the first start to the last end,
// and the median rebuild's) and the rebuilds that failed.
//
//   key_store_scale_bench [--rounds N] [--quick] [--readers R] [--systems S] [--tables T]
//                         [--no-file] [--no-postgres] [--no-mariadb]
//       default: 1 round, 64 readers, 20 systems of 2,000 tables; --quick: 8, 4 of 200
#include "bench/support/BenchSupport.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"

#include <sqlext.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qdb::bench;

namespace {

struct Options {
    int rounds = 1;
    int readers = 64;
    int systems = 20;
    int tables = 2000;
    bool file = true, postgres = true, mariaDb = true;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool value = i + 1 < argc;
        if (argument == "--rounds" && value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--readers" && value)
            options.readers = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--systems" && value)
            options.systems = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--tables" && value)
            options.tables = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--quick")
            options.readers = 8, options.systems = 4, options.tables = 200;
        else if (argument == "--no-file")
            options.file = false;
        else if (argument == "--no-postgres")
            options.postgres = false;
        else if (argument == "--no-mariadb")
            options.mariaDb = false;
        else {
            std::cerr << "usage: key_store_scale_bench [--rounds N] [--quick] [--readers R] "
                         "[--systems S] [--tables T] [--no-file] [--no-postgres] [--no-mariadb]\n";
            std::exit(2);
        }
    }
    return options;
}

std::string systemName(int s) { return "Escala" + std::to_string(s); }
std::string keyTableOf(int s) { return "ESCALA" + std::to_string(s) + "PK"; }

// What one reader saw; sent whole through a pipe.
struct ReaderFigures {
    long reads = 0, refused = 0, partial = 0;
    double longest = 0;
    double waits[4096] = {}; // a sample of the reads' times, for the median
    long sampled = 0;
};

// Reads every key table in turn with the PK Connect String until SIGTERM,
// timing each SELECT with all its fetches; a refused connect or read counts
// and the loop goes on on a new connection.
void readLoop(const std::string& connectString, const std::vector<std::string>& tables,
              const std::vector<long>& whole, int readyFd, ReaderFigures& f) {
    static volatile std::sig_atomic_t stop = 0;
    std::signal(SIGTERM, [](int) { stop = 1; });
    bool ready = false;
    while (!stop) {
        Connection key(connectString);
        if (!key.connected) {
            ++f.refused;
            continue;
        }
        for (std::size_t t = 0; t < tables.size() && !stop; ++t) {
            const auto start = std::chrono::steady_clock::now();
            const std::string select = "SELECT TABELA, CAMPO, ORDEM FROM " + tables[t];
            long rows = 0;
            SQLRETURN rc = SQLExecDirect(key.stmt, (SQLCHAR*)select.c_str(), SQL_NTS);
            if (SQL_SUCCEEDED(rc))
                while (SQL_SUCCEEDED(rc = SQLFetch(key.stmt)))
                    ++rows;
            SQLFreeStmt(key.stmt, SQL_CLOSE);
            const double seconds = SecondsSince(start);
            ++f.reads;
            f.longest = std::max(f.longest, seconds);
            f.waits[f.sampled++ % std::size(f.waits)] = seconds;
            if (rc != SQL_NO_DATA) {
                ++f.refused;
                break; // a new connection: the old one may be what broke
            }
            if (rows != whole[t])
                ++f.partial;
        }
        if (!ready) {
            (void)!write(readyFd, "r", 1); // each table read once: the rebuilds may start
            ready = true;
        }
    }
}

// A key database: its own settings file (its folder is XDG_CONFIG_HOME while
// its runs go), the systems registered there.
class Store {
public:
    Store(std::string name, const std::string& home)
        : name_(std::move(name)), home_(home), store_(home_ + "/sorvane/settings.ini") {}
    const std::string& name() const { return name_; }
    qdb::SettingsStore& settings() { return store_; }
    void use() const { setenv("XDG_CONFIG_HOME", home_.c_str(), 1); }

private:
    std::string name_, home_;
    qdb::SettingsStore store_;
};

struct Figures {
    ReaderFigures readers; // summed; longest the longest
    std::vector<double> waits;
    double rebuildsSeconds = 0; // from the first start to the last end
    double medianRebuild = 0;   // the median rebuild's end, from the start
    int rebuildsFailed = 0;
    bool readersFailed = false;
};

// The S rebuilds at once.
void rebuildAll(const Options& options, const std::string& log, Figures& f) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int s = 0; s < options.systems; ++s)
        pids.push_back(SpawnProgram({QDB_KEYDB_PATH, "rebuild", "-q", systemName(s)},
                                    log + "." + std::to_string(s)));
    std::vector<double> ends;
    for (std::size_t s = 0; s < pids.size(); ++s) {
        int status = 0;
        waitpid(pids[s], &status, 0);
        ends.push_back(SecondsSince(start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++f.rebuildsFailed;
            std::cerr << systemName(static_cast<int>(s)) << ":\n";
            Shell("tail -3 '" + log + "." + std::to_string(s) + "' >&2");
        }
    }
    f.rebuildsSeconds = SecondsSince(start);
    f.medianRebuild = Median(ends);
}

Figures measure(const Options& options, Store& store, const std::string& log) {
    store.use();
    Figures f;
    // A first rebuild of each makes the tables the readers read and tells their whole size.
    rebuildAll(options, log, f);
    if (f.rebuildsFailed) {
        std::cerr << store.name() << ": the first rebuilds failed\n";
        return f;
    }
    const std::string pk =
        store.settings().GetSetting(systemName(0), "Connect", "PK Connect String", "");
    std::vector<std::string> tables;
    std::vector<long> whole;
    {
        Connection key(pk);
        Check(key.connected ? SQL_SUCCESS : SQL_ERROR, "connect with the PK Connect String");
        for (int s = 0; s < options.systems; ++s) {
            tables.push_back(keyTableOf(s));
            const std::string select = "SELECT COUNT(*) FROM " + tables.back();
            Check(SQLExecDirect(key.stmt, (SQLCHAR*)select.c_str(), SQL_NTS), "count");
            Check(SQLFetch(key.stmt), "count's row");
            SQLINTEGER count = 0;
            SQLLEN length = 0;
            SQLGetData(key.stmt, 1, SQL_C_SLONG, &count, 0, &length);
            SQLFreeStmt(key.stmt, SQL_CLOSE);
            whole.push_back(count);
        }
    }

    // One pipe for the readers' "ready", one each for its figures (larger than
    // what a pipe writes at once, so they must not interleave).
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe");
    std::vector<pid_t> readers;
    std::vector<int> results;
    for (int r = 0; r < options.readers; ++r) {
        int result[2];
        if (pipe(result) != 0)
            throw std::runtime_error("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(result[0]);
            auto figures = std::make_unique<ReaderFigures>();
            try {
                // Each starts at another table, as programs on many machines would.
                std::vector<std::string> mine = tables;
                std::vector<long> sizes = whole;
                std::rotate(mine.begin(), mine.begin() + r % mine.size(), mine.end());
                std::rotate(sizes.begin(), sizes.begin() + r % sizes.size(), sizes.end());
                readLoop(pk, mine, sizes, ready[1], *figures);
            } catch (const std::exception& e) {
                std::cerr << "reader: " << e.what() << '\n';
                figures->refused = -1;
            }
            const auto* bytes = reinterpret_cast<const char*>(figures.get());
            for (std::size_t sent = 0; sent < sizeof *figures;) {
                const ssize_t n = write(result[1], bytes + sent, sizeof *figures - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(result[1]);
        readers.push_back(pid);
        results.push_back(result[0]);
    }
    close(ready[1]);
    for (int r = 0; r < options.readers; ++r) {
        char c;
        (void)!read(ready[0], &c, 1);
    }
    Figures during;
    rebuildAll(options, log, during);
    f.rebuildsSeconds = during.rebuildsSeconds;
    f.medianRebuild = during.medianRebuild;
    f.rebuildsFailed = during.rebuildsFailed;
    for (const pid_t pid : readers)
        kill(pid, SIGTERM);
    auto one = std::make_unique<ReaderFigures>();
    for (const int result : results) {
        std::size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(one.get());
        while (got < sizeof *one) {
            const ssize_t n = read(result, bytes + got, sizeof *one - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        close(result);
        if (got != sizeof *one || one->refused < 0) {
            f.readersFailed = true;
            continue;
        }
        f.readers.reads += one->reads;
        f.readers.refused += one->refused;
        f.readers.partial += one->partial;
        f.readers.longest = std::max(f.readers.longest, one->longest);
        f.waits.insert(f.waits.end(), one->waits,
                       one->waits + std::min<long>(one->sampled, std::size(one->waits)));
    }
    for (const pid_t pid : readers)
        waitpid(pid, nullptr, 0);
    close(ready[0]);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);

    std::optional<BenchSandbox> maria;
    if (options.mariaDb) {
        maria.emplace("scale-bench-mariadb", BenchSandbox::Server::MariaDb);
        if (!maria->started())
            return 1;
    }
    // Started last: ODBCSYSINI and the rest are its folder's.
    const BenchSandbox sandbox("scale-bench");
    if (!sandbox.started())
        return 1;
    const std::string log = sandbox.dir() + "/rebuild.log";
    std::cerr << "creating " << options.systems << " sources of " << options.tables
              << " tables...\n";
    for (int s = 0; s < options.systems; ++s)
        sandbox.createSource("origem" + std::to_string(s), options.tables);

    std::deque<Store> stores; // they stay where they are made
    const auto addStore = [&](const std::string& name) -> Store& {
        Store& store = stores.emplace_back(name, sandbox.dir() + "/config-" + name);
        for (int s = 0; s < options.systems; ++s) {
            store.settings().AddSystem(systemName(s));
            store.settings().SaveSetting(systemName(s), "Connect", "Connect String",
                                         sandbox.connectString("origem" + std::to_string(s)));
        }
        return store;
    };
    if (options.file) {
        const std::string keyDir = sandbox.dir() + "/key/";
        fs::create_directories(keyDir);
        if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
            throw std::runtime_error("cannot create the key database in " + keyDir);
        addStore("file").settings().SaveSetting("Sorvane", "Connect", "Path VadidiZU", keyDir);
    }
    const std::string createKeys = sandbox.dir() + "/create-chaves.sql";
    std::ofstream(createKeys) << "CREATE DATABASE chaves;\n";
    if (options.postgres) {
        sandbox.runSqlFile("", createKeys);
        addStore("PostgreSQL")
            .settings()
            .SaveSetting("Sorvane", "Connect", "VadidiZU Connect String",
                         sandbox.connectString("chaves"));
    }
    if (options.mariaDb) {
        maria->runSqlFile("", createKeys);
        addStore("MariaDB").settings().SaveSetting("Sorvane", "Connect", "VadidiZU Connect String",
                                                   maria->connectString("chaves"));
    }

    std::vector<std::pair<std::string, Figures>> results;
    for (int round = 0; round < options.rounds; ++round)
        for (std::size_t k = 0; k < stores.size(); ++k) {
            Store& store = stores[(k + static_cast<std::size_t>(round)) % stores.size()];
            std::cerr << "round " << round + 1 << ": " << store.name() << "...\n";
            results.emplace_back(store.name(), measure(options, store, log));
        }

    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);
    std::printf("cores: %u, load average before %.2f, after %.2f (1 min); %d readers, %d systems "
                "of %d tables rebuilt at once\n",
                std::thread::hardware_concurrency(), loadBefore[0], loadAfter[0], options.readers,
                options.systems, options.tables);
    std::printf("%-11s %9s %8s %8s %11s %10s %12s %15s %8s\n", "key db", "reads", "partial",
                "refused", "longest ms", "median ms", "rebuilds s", "median rebuild s", "failed");
    bool partial = false, failed = false;
    for (const auto& [name, f] : results) {
        std::printf("%-11s %9ld %8ld %8ld %11.1f %10.2f %12.2f %15.2f %8d%s\n", name.c_str(),
                    f.readers.reads, f.readers.partial, f.readers.refused, f.readers.longest * 1000,
                    Median(f.waits) * 1000, f.rebuildsSeconds, f.medianRebuild, f.rebuildsFailed,
                    f.readersFailed ? "  READER FAILED" : "");
        partial |= f.readers.partial > 0;
        failed |= f.rebuildsFailed > 0 || f.readersFailed;
    }
    std::printf("partial reads: goal 0%s\n", partial ? "  MISSED" : ", met");
    return failed ? 1 : partial ? 3 : 0;
}
