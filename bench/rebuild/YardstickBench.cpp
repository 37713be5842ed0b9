// Benchmark of the whole rebuild against what a user would run instead, side
// by side in each round (each measure in each place in turn):
//   - `quibel-keydb rebuild SYSTEM` (auto), exec'd;
//   - the pyodbc script (bench/rebuild/pyodbc_keys.py, /usr/bin/python3):
//     every primary key in one dictionary query, written into SQLite in one
//     transaction;
//   - `psql -Atc` running the dictionary query alone (PostgreSQL): the floor;
// at 8,000, 32,000 and 100,000 PostgreSQL tables and 8,000 MariaDB tables;
// then `quibel-keydb rebuild --all` over 50 systems of 200 tables against one
// system of 10,000 (with --systems-at-once 8 where the program takes it).
// Fastest and median wall time of the rounds, median client CPU, largest peak
// resident memory (wait4), and each ratio against its target. --before PATH
// measures another quibel-keydb (e.g. main's build) beside this one in the
// same rounds, so that a change is judged on one machine's one load.
//
//   yardstick_bench [--rounds R] [--quick] [--no-mariadb] [--no-all] [--sizes N,N,...]
//                   [--before PATH]
//       default: 5 rounds; --quick: a tenth of the tables, 1 round
#include "bench/support/BenchSupport.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace qdb::bench;

// The defaults describe the full run. parseOptions overwrites them, and main reads the result both
// to register the measures and to rebuild their names for the ratios.
struct Options {
    int rounds = 5;
    std::vector<int> sizes{8000, 32000, 100000};
    int mariaDbTables = 8000;
    // Their product sizes the single system that --all is compared with: 50 x 200 gives 10,000
    // tables, and 50 x 20 under --quick gives 1,000, so both sides cover the same number of
    // tables.
    int allSystems = 50, allTables = 200;
    bool mariaDb = true;
    bool all = true;
    std::string before; // another quibel-keydb measured beside this one
};

// Reads the arguments from left to right, so a later option overrides an earlier one: --sizes
// after --quick keeps the given sizes, before it they are replaced. An unknown word, or an option
// lacking its value at the end, prints the usage and exits with 2.
Options parseOptions(int argc, char** argv) {
    Options options;
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is no number. Raising that to 1 makes every measure run
            // at least once, which the minimum and the median of the figures rely on.
            options.rounds = std::max(1, std::atoi(argv[++i]));
            roundsGiven = true;
        } else if (argument == "--quick") {
            options.sizes = {800, 3200, 10000};
            options.mariaDbTables = 800;
            options.allTables = 20;
            // An explicit --rounds wins whether it stands before or after --quick: before, by this
            // flag; after, by overwriting the 1.
            if (!roundsGiven)
                options.rounds = 1;
        } else if (argument == "--sizes" && i + 1 < argc) {
            options.sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string size; std::getline(list, size, ',');)
                options.sizes.push_back(std::atoi(size.c_str()));
        } else if (argument == "--no-mariadb") {
            options.mariaDb = false;
        } else if (argument == "--no-all") {
            options.all = false;
        } else if (argument == "--before" && i + 1 < argc) {
            options.before = argv[++i];
        } else {
            std::cerr << "usage: yardstick_bench [--rounds R] [--quick] [--no-mariadb] [--no-all] "
                         "[--sizes N,N,...] [--before PATH]\n";
            std::exit(2);
        }
    }
    return options;
}

// What the runs of one measure gave: seconds and cpu get one entry per run, in the same order,
// while the peak is the largest of them. A failed run leaves its times here too and is counted in
// failures.
struct Figures {
    std::vector<double> seconds, cpu;
    long peakKiB = 0;
    int failures = 0;
    // Needs at least one run, as it dereferences the minimum. Table::add keeps this true by
    // creating an entry and filling it in the same call.
    double fastest() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

// Gathers runs under the measure's printed name, which is also the key for looking them up. The
// names built when the ratios are taken must therefore match those given to add to the letter, or
// the measure counts as absent.
class Table {
public:
    void add(const std::string& name, const ProgramRun& run) {
        // Has to be asked before figures_[name] below, which creates the entry; afterwards the
        // name would never look new and order_ would stay empty.
        if (!figures_.contains(name))
            order_.push_back(name);
        Figures& f = figures_[name];
        f.seconds.push_back(run.seconds);
        f.cpu.push_back(run.cpu);
        f.peakKiB = std::max(f.peakKiB, run.peakKiB);
        f.failures += run.status == 0 ? 0 : 1;
        // Progress goes to stderr as each run ends, which leaves stdout to the final table and the
        // ratios.
        std::fprintf(stderr, "  %s: %.3f s, CPU %.3f s, peak %.1f MiB%s\n", name.c_str(),
                     run.seconds, run.cpu, run.peakKiB / 1024.0, run.status ? "  FAILED" : "");
    }
    bool has(const std::string& name) const { return figures_.contains(name); }
    // Throws for a name that was never measured, as do median and peakKiB; callers ask has first.
    double fastest(const std::string& name) const { return figures_.at(name).fastest(); }
    double median(const std::string& name) const { return Median(figures_.at(name).seconds); }
    long peakKiB(const std::string& name) const { return figures_.at(name).peakKiB; }

    // Prints the measures in the order they first ran, which the map alone would turn
    // alphabetical, and returns the failed runs summed over all of them.
    int print() const {
        int failures = 0;
        std::printf("%-46s %10s %9s %9s %9s\n", "measure", "fastest s", "median s", "CPU s",
                    "peak MiB");
        for (const std::string& name : order_) {
            const Figures& f = figures_.at(name);
            std::printf("%-46s %10.3f %9.3f %9.3f %9.1f%s\n", name.c_str(), f.fastest(),
                        Median(f.seconds), Median(f.cpu), f.peakKiB / 1024.0,
                        f.failures ? "  FAILED" : "");
            failures += f.failures;
        }
        return failures;
    }

private:
    std::map<std::string, Figures> figures_;
    std::vector<std::string> order_;
};

// Fastest over fastest, and median over median, against the target (at most).
bool ratio(const Table& t, const std::string& what, const std::string& a, const std::string& b,
           double target) {
    // A measure that never ran counts as met, so a program without --systems-at-once, which has no
    // such row, does not miss a target through it.
    if (!t.has(a) || !t.has(b))
        return true;
    const double fastest = t.fastest(a) / t.fastest(b), median = t.median(a) / t.median(b);
    // Only the fastest runs decide. With 0.8 s against 1.0 s and a target of 0.9 the row is met,
    // even if the medians stand at 0.95.
    const bool met = fastest <= target;
    std::printf("  %-58s fastest %6.3f  median %6.3f  (target <= %g)%s\n", what.c_str(), fastest,
                median, target, met ? "" : "  MISSED");
    return met;
}

// Shifts the starting measure by one each round, so that none keeps the first or last place: three
// measures run as 0 1 2, then 1 2 0, then 2 0 1. The first round keeps the order of registration.
void sideBySide(int rounds, const std::vector<std::function<void()>>& measures) {
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < measures.size(); ++k)
            measures[(k + static_cast<std::size_t>(round)) % measures.size()]();
}

// A settings file of its own (its folder is XDG_CONFIG_HOME while its runs
// go), all sharing one key database.
class Settings {
public:
    Settings(const BenchSandbox& sandbox, const std::string& name, const std::string& keyDir)
        : home_(sandbox.dir() + "/" + name), store_(home_ + "/sorvane/settings.ini") {
        store_.SaveSetting("Sorvane", "Connect", "Path VadidiZU", keyDir);
    }
    void addSystem(const std::string& system, const std::string& connectString,
                   const std::string& qualifier) {
        store_.AddSystem(system);
        store_.SaveSetting(system, "Connect", "Connect String", connectString);
        store_.SaveSetting(system, "Connect", "Table Qualifier", qualifier);
    }
    // Changes this process's own environment, which the program started next inherits. It is set
    // again before every run because measures using different settings files alternate.
    ProgramRun run(const std::vector<std::string>& args, const std::string& log) const {
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        return RunProgram(args, log);
    }

private:
    // Must stay declared before store_, whose initializer reads it.
    std::string home_;
    qdb::SettingsStore store_;
};

// This build's quibel-keydb, and --before's with " (before)" after its measures' names.
struct Program {
    std::string path, suffix;
};
// This build comes first and has the empty suffix, by which main recognises it when it works out
// the exit status. Measuring and reporting both go through this list, so their names agree.
std::vector<Program> programsOf(const Options& options) {
    std::vector<Program> programs{{QDB_KEYDB_PATH, ""}};
    if (!options.before.empty())
        programs.push_back({options.before, " (before)"});
    return programs;
}

// One measure that runs each program's, their order turned about from one
// round to the next: the second finds the server's caches warmed by the first.
void addForEachProgram(std::vector<std::function<void()>>& measures, const Options& options,
                       const std::function<void(const Program&)>& measure) {
    const std::vector<Program> programs = programsOf(options);
    // The programs and the measure are copied in, as the closure runs long after this call has
    // returned. The round count sits behind a shared pointer so that copies of the std::function
    // advance one common count.
    measures.push_back([programs, measure, round = std::make_shared<int>(0)] {
        // Even rounds run this build and then the other, odd rounds the reverse. With a single
        // program both orders are the same.
        for (std::size_t k = 0; k < programs.size(); ++k)
            measure(programs[*round % 2 == 0 ? k : programs.size() - 1 - k]);
        ++*round;
    });
}

// Looks for the option in the program's own help text. The bare -- ends grep's options, so that
// the pattern, which starts with dashes itself, is not taken for one.
bool takesSystemsAtOnce(const std::string& program, const std::string& log) {
    Shell(program + " rebuild --help >'" + log + "' 2>&1");
    return Shell("grep -q -- --systems-at-once '" + log + "'") == 0;
}

} // namespace

// Sets up servers, sources and settings, registers the measures, runs them all, then reports.
// Exits with 1 when a server did not start or a run failed, 3 when only a target was missed, and 0
// otherwise.
int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    Table table;
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);

    std::optional<BenchSandbox> mariaSandbox;
    if (options.mariaDb) {
        mariaSandbox.emplace("yardstick-bench-mariadb", BenchSandbox::Server::MariaDb);
        if (!mariaSandbox->started())
            return 1;
    }
    const BenchSandbox sandbox("yardstick-bench");
    if (!sandbox.started())
        return 1;
    // The trailing slash is needed: the file name is appended to this text as it stands.
    const std::string keyDir = sandbox.dir() + "/key/";
    fs::create_directories(keyDir);
    if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
        throw std::runtime_error("cannot create the key database in " + keyDir);
    const std::string log = sandbox.dir() + "/run.log";
    // The log and the SQLite file are shared by all the measures, which works because the runs
    // follow one another and never overlap.
    const std::string sqlite = sandbox.dir() + "/script-keys.sqlite";
    const std::string port = std::to_string(sandbox.port());
    Settings settings(sandbox, "config", keyDir);

    // Only collected here and run by sideBySide further down, so creating the source databases
    // falls outside every timing.
    std::vector<std::function<void()>> measures;
    for (const int size : options.sizes) {
        const std::string db = "t" + std::to_string(size), system = "Pg" + std::to_string(size);
        sandbox.createSource(db, size);
        settings.addSystem(system, sandbox.connectString(db), "");
        const std::string what = "PostgreSQL " + std::to_string(size) + " ";
        const std::string cs = sandbox.connectString(db);
        // The names and connect strings are captured by copy because they end with this loop pass,
        // before any measure runs. settings and table are main's own and are shared by reference.
        addForEachProgram(measures, options, [=, &settings, &table](const Program& program) {
            table.add(what + "rebuild" + program.suffix,
                      settings.run({program.path, "rebuild", system}, log));
        });
        // Runs once a round however many programs are measured: this build and the --before one
        // are held against the same script and psql figures.
        measures.push_back([=, &settings, &table] {
            table.add(
                what + "pyodbc script",
                settings.run({"/usr/bin/python3", QDB_PYODBC_SCRIPT, "postgres", cs, sqlite}, log));
        });
        // The query gives one row per key column, with its place in the key and its name in one
        // field: a key declared as (b, a) gives "1 b" and "2 a", whatever the columns' order in
        // the table.
        measures.push_back([=, &settings, &table] {
            // The run's own query, as the driver sends it.
            const std::string query =
                "SELECT n.nspname, c.relname,"
                " pg_catalog.array_position(k.conkey, a.attnum)::pg_catalog.text || ' ' ||"
                " a.attname FROM pg_catalog.pg_constraint k"
                " JOIN pg_catalog.pg_class c ON c.oid = k.conrelid"
                " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                " JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid"
                " AND a.attnum = ANY (k.conkey) WHERE k.contype = 'p' AND n.nspname IN ('public')";
            // -X keeps the user's psqlrc from changing the output or the time.
            table.add(what + "psql, the query alone",
                      settings.run({"/usr/bin/psql", "-X", "-h", "127.0.0.1", "-p", port, "-U",
                                    "postgres", "-d", db, "-Atc", query},
                                   log));
        });
    }
    if (options.mariaDb) {
        mariaSandbox->createSource("metodo", options.mariaDbTables);
        const std::string cs = mariaSandbox->connectString("metodo");
        settings.addSystem("Maria", cs, "metodo");
        const std::string what = "MariaDB " + std::to_string(options.mariaDbTables) + " ";
        addForEachProgram(measures, options, [=, &settings, &table](const Program& program) {
            table.add(what + "rebuild" + program.suffix,
                      settings.run({program.path, "rebuild", "Maria"}, log));
        });
        measures.push_back([=, &settings, &table] {
            table.add(what + "pyodbc script", settings.run({"/usr/bin/python3", QDB_PYODBC_SCRIPT,
                                                            "mariadb", cs, sqlite, "metodo"},
                                                           log));
        });
    }
    // Declared outside the block below because the closures made there hold references to them and
    // run only after it has ended.
    std::optional<Settings> many, one;
    const std::string allWhat = "--all " + std::to_string(options.allSystems) + " x " +
                                std::to_string(options.allTables) + " ";
    const std::string oneWhat =
        "one system of " + std::to_string(options.allSystems * options.allTables) + " ";
    if (options.all) {
        // Settings files of their own, as --all takes the systems of the file it is pointed at:
        // the Pg and Maria systems registered above would otherwise be rebuilt as well.
        many.emplace(sandbox, "config-all", keyDir);
        one.emplace(sandbox, "config-one", keyDir);
        for (int s = 0; s < options.allSystems; ++s) {
            const std::string db = "s" + std::to_string(s);
            sandbox.createSource(db, options.allTables);
            many->addSystem("S" + std::to_string(s), sandbox.connectString(db), "");
        }
        sandbox.createSource("um", options.allSystems * options.allTables);
        one->addSystem("Um", sandbox.connectString("um"), "");
        addForEachProgram(measures, options, [&](const Program& program) {
            table.add(oneWhat + "rebuild" + program.suffix,
                      one->run({program.path, "rebuild", "Um"}, log));
        });
        addForEachProgram(measures, options, [&](const Program& program) {
            table.add(allWhat + "rebuild --all" + program.suffix,
                      many->run({program.path, "rebuild", "--all"}, log));
        });
        addForEachProgram(measures, options, [&](const Program& program) {
            // Asked again in each round, but outside RunProgram, so the help call adds nothing to
            // the measured time.
            if (takesSystemsAtOnce(program.path, log))
                table.add(
                    allWhat + "rebuild --all --systems-at-once 8" + program.suffix,
                    many->run({program.path, "rebuild", "--all", "--systems-at-once", "8"}, log));
        });
    }
    sideBySide(options.rounds, measures);

    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);
    std::printf("cores: %u, rounds: %d, load average before %.2f, after %.2f (1 min)\n",
                std::thread::hardware_concurrency(), options.rounds, loadBefore[0], loadAfter[0]);
    // Counts failures of every measure, those of the script, psql and the --before program
    // included.
    const int failures = table.print();
    std::printf("ratios:\n");
    bool met = true;
    for (const Program& program : programsOf(options)) {
        // Only this build's figures decide the exit status.
        const std::string& p = program.suffix;
        // Combined with &= rather than &&, so that ratio is still called, and its row printed,
        // after an earlier target was missed.
        bool programMet = true;
        for (const int size : options.sizes) {
            const std::string what = "PostgreSQL " + std::to_string(size) + " ";
            programMet &= ratio(table, what + "rebuild" + p + " / pyodbc script",
                                what + "rebuild" + p, what + "pyodbc script", 0.9);
            // From 100,000 tables on, the allowance over the bare query widens: against 1.0 s of
            // psql a rebuild may take 1.5 s there, but 1.3 s at 8,000.
            programMet &= ratio(table, what + "rebuild" + p + " / psql query", what + "rebuild" + p,
                                what + "psql, the query alone", size >= 100000 ? 1.5 : 1.3);
        }
        if (options.mariaDb) {
            const std::string what = "MariaDB " + std::to_string(options.mariaDbTables) + " ";
            programMet &= ratio(table, what + "rebuild" + p + " / pyodbc script",
                                what + "rebuild" + p, what + "pyodbc script", 1.0);
        }
        if (options.all) {
            programMet &= ratio(table, allWhat + "K=1" + p + " / one system",
                                allWhat + "rebuild --all" + p, oneWhat + "rebuild" + p, 1.5);
            programMet &= ratio(table, allWhat + "K=8" + p + " / one system",
                                allWhat + "rebuild --all --systems-at-once 8" + p,
                                oneWhat + "rebuild" + p, 0.5);
        }
        if (p.empty())
            met = programMet;
        // Takes the last size in the list, which is the largest in both built-in lists. The peak
        // is only printed beside its target and does not touch the exit status.
        const std::string biggest =
            "PostgreSQL " + std::to_string(options.sizes.back()) + " rebuild" + p;
        if (table.has(biggest))
            std::printf("  %-58s %.1f MiB (target <= 45 at 100,000 tables)\n",
                        ("peak memory, " + biggest).c_str(), table.peakKiB(biggest) / 1024.0);
    }
    // A failed run outranks a missed target, since its figures are part of the ratios.
    return failures ? 1 : met ? 0 : 3;
}
