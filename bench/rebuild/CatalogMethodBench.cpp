// Benchmark of the two ways a run reads its keys ("Catalog Method"): the
// built `quibel-keydb rebuild` and `check`, exec'd, with --catalog-method auto
// (the engine's own dictionary, one query) beside per-table (one catalogue
// call per table), side by side in each round:
//   - PostgreSQL at 8,000 tables, straight to the server and through a relay
//     that adds a round trip of --rtt ms (default 5; this kernel has no netem);
//   - what the per-table read spends on telling which tables have a primary
//     key (psqlodbc answers a keyless table with any index named
//     "<table>_pkey"): that query alone, through PerTableKeyReader;
//   - PostgreSQL at 32,000 tables: the auto rebuild beside its floor, the bare
//     listing (SQLTables fetched to the end) plus the dictionary query alone;
//   - MariaDB at 8,000 tables.
// Fastest wall time of the rounds, median client CPU (user + system, from
// wait4: the program's own) and the largest peak resident memory.
//
//   catalog_method_bench [--rounds R] [--quick] [--rtt MS] [--no-mariadb] [--no-postgres]
//       default: 3 rounds of 8,000 / 32,000 / 8,000 tables; --quick: a tenth, 1 round
#include "bench/support/BenchSupport.h"
#include "core/SettingsStore.h"
#include "harness/TcpRelay.h"
#include "keydb/KeyDatabase.h"
#include "odbc/Session.h"
#include "odbc/modQODBC.h"
#include "rebuild/read/DictionaryKeyReader.h"
#include "rebuild/read/PerTableKeyReader.h"
#include "rebuild/read/SourceListing.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace qdb::bench;

// What the command line can change. The table counts and rttMs also go into the measures' names,
// so the report's lines tell a quick run from a full one.
struct Options {
    int rounds = 3;
    int tables = 8000;
    int largeTables = 32000;
    int mariaDbTables = 8000;
    // The whole round trip to add, both ways together: the relay gets 500 microseconds for each of
    // these milliseconds, so 5 becomes 2,500 each way.
    int rttMs = 5;
    bool mariaDb = true;
    bool postgres = true;
};

// An option that takes a value matches only when another argument follows it; a trailing --rounds
// therefore falls through to the usage text and exit status 2. Text that is not a number reads as
// 0 through atoi, which becomes 1 round but stays 0 for the round trip.
Options parseOptions(int argc, char** argv) {
    Options options;
    // Keeps --quick from undoing a --rounds given before it: "--rounds 5 --quick" and "--quick
    // --rounds 5" both run 5 rounds, and --quick alone runs 1.
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
            roundsGiven = true;
        } else if (argument == "--rtt" && i + 1 < argc) {
            options.rttMs = std::max(0, std::atoi(argv[++i]));
        } else if (argument == "--quick") {
            options.tables = options.mariaDbTables = 800;
            options.largeTables = 3200;
            if (!roundsGiven)
                options.rounds = 1;
        } else if (argument == "--no-mariadb") {
            options.mariaDb = false;
        } else if (argument == "--no-postgres") {
            options.postgres = false;
        } else {
            std::cerr << "usage: catalog_method_bench [--rounds R] [--quick] [--rtt MS] "
                         "[--no-mariadb] [--no-postgres]\n";
            std::exit(2);
        }
    }
    return options;
}

// What the rounds of one measure gave.
struct Figures {
    // Starts above the time of a real run, so that the first add replaces it.
    double fastest = 1e9;
    // One value for each run, kept because the median needs them all.
    std::vector<double> cpu;
    long peakKiB = 0;
    int failures = 0;

    // A failed run's figures go in with the others; the failure count is what marks its line
    // FAILED and sets the exit status.
    void add(double seconds, double cpuSeconds, long peak, bool ok) {
        fastest = std::min(fastest, seconds);
        cpu.push_back(cpuSeconds);
        peakKiB = std::max(peakKiB, peak);
        failures += ok ? 0 : 1;
    }
};

// Every measure by name, in the order first taken.
class Table {
public:
    // Makes the entry on first use. The name must be looked up before figures_[name] creates it,
    // or it would never enter order_. The map alone would list the measures alphabetically.
    // References returned stay valid when later names are added, as std::map does not move its
    // elements.
    Figures& operator[](const std::string& name) {
        if (!figures_.contains(name))
            order_.push_back(name);
        return figures_[name];
    }
    // Throws std::out_of_range for a name that was not measured, so the names the ratios in main
    // ask for must match, to the letter, those the runs were kept under.
    const Figures& at(const std::string& name) const { return figures_.at(name); }
    double fastest(const std::string& name) const { return at(name).fastest; }
    double cpu(const std::string& name) const { return Median(at(name).cpu); }

    // Prints one line per name and returns the failures of all of them together, which main turns
    // into its exit status.
    int print() const {
        int failures = 0;
        std::printf("%-44s %10s %9s %9s\n", "measure", "fastest s", "CPU s", "peak MiB");
        for (const std::string& name : order_) {
            const Figures& f = figures_.at(name);
            std::printf("%-44s %10.3f %9.3f %9.1f%s\n", name.c_str(), f.fastest, Median(f.cpu),
                        f.peakKiB / 1024.0, f.failures ? "  FAILED" : "");
            failures += f.failures;
        }
        return failures;
    }

private:
    std::map<std::string, Figures> figures_;
    std::vector<std::string> order_;
};

// One ratio against its target (at most).
bool ratio(const char* what, double value, double target) {
    // A value equal to the target meets it. A quotient that is not a number, such as 0 / 0,
    // compares false and so counts as missed.
    const bool met = value <= target;
    std::printf("  %-62s %8.4f  (target <= %g)%s\n", what, value, target, met ? "" : "  MISSED");
    return met;
}

// Runs each measure once a round, each taking each place in turn, as the
// machine's load drifts.
void sideBySide(int rounds, const std::vector<std::function<void()>>& measures) {
    // With three measures A, B and C the rounds run A B C, then B C A, then C A B. A measure has
    // had every place only when there are at least as many rounds as measures; an empty list runs
    // nothing.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < measures.size(); ++k)
            measures[(k + static_cast<std::size_t>(round)) % measures.size()]();
}

// Runs the built program on systems registered in one settings file, all sharing one key database,
// and puts each run's figures in the table. It holds the sandbox and the table by reference, so
// both must outlive it.
class Program {
public:
    // The settings go under the sandbox's own folder, so this must be the sandbox whose
    // configuration the exec'd program uses: the last one started. The key folder and its database
    // are made first, and only then does the settings file point to them.
    Program(const BenchSandbox& sandbox, Table& table)
        : sandbox_(sandbox), table_(table), keyDir_(sandbox.dir() + "/key/"),
          settings_(sandbox.dir() + "/config/sorvane/settings.ini") {
        fs::create_directories(keyDir_);
        // keyDir_ ends in a slash, so the file name can be appended directly.
        if (!qdb::CreateAccessDatabase(keyDir_ + "VADIDIZU.MDB"))
            throw std::runtime_error("cannot create the key database in " + keyDir_);
        settings_.SaveSetting("Sorvane", "Connect", "Path VadidiZU", keyDir_);
    }

    // The qualifier is empty for the PostgreSQL systems and the database's name for the MariaDB
    // one. A system must be added here before run is given its name.
    void addSystem(const std::string& system, const std::string& connectString,
                   const std::string& qualifier) {
        settings_.AddSystem(system);
        settings_.SaveSetting(system, "Connect", "Connect String", connectString);
        settings_.SaveSetting(system, "Connect", "Table Qualifier", qualifier);
    }

    // `quibel-keydb COMMAND SYSTEM --catalog-method METHOD`, its figures kept
    // under name; a check must find the key table current.
    void run(const std::string& name, const std::string& command, const std::string& system,
             const std::string& method) {
        // The name leaves out the method, so the auto and per-table runs of one command on one
        // system use the same log path; the tail is therefore shown at once, before the next run
        // starts.
        const std::string log = sandbox_.dir() + "/" + command + "-" + system + ".log";
        const ProgramRun run =
            RunProgram({QDB_KEYDB_PATH, command, system, "--catalog-method", method}, log);
        // A failure is shown and counted but does not throw, so the remaining measures are still
        // taken.
        if (run.status != 0) {
            std::cerr << name << ": quibel-keydb exited with " << run.status << ":\n";
            Shell("tail -5 '" + log + "' >&2");
        }
        // Calls with the same name add to one entry: this is how the rounds of a measure come
        // together.
        table_[name].add(run.seconds, run.cpu, run.peakKiB, run.status == 0);
        // Progress goes to stderr, which leaves the final table and the ratios alone on stdout.
        std::fprintf(stderr, "  %s: %.3f s, CPU %.3f s, peak %.1f MiB\n", name.c_str(), run.seconds,
                     run.cpu, run.peakKiB / 1024.0);
    }

private:
    const BenchSandbox& sandbox_;
    Table& table_;
    std::string keyDir_;
    qdb::SettingsStore settings_;
};

// Swaps the server's port for the relay's: with a server on 5432 and a relay on 40001, "Port=5432"
// becomes "Port=40001" and the rest stays. If the text is not found, find gives npos and replace
// throws std::out_of_range, so a run labelled as delayed cannot silently go straight to the
// server.
std::string throughRelay(const BenchSandbox& sandbox, const std::string& database, int port) {
    std::string cs = sandbox.connectString(database);
    const std::string direct = "Port=" + std::to_string(sandbox.port());
    return cs.replace(cs.find(direct), direct.size(), "Port=" + std::to_string(port));
}

// The tables createSource made, listed as psqlodbc lists them.
qdb::SourceListing listingOf(const std::string& database, int tables) {
    // Built from the naming pattern without asking the server: 800 tables give tabela_0 to
    // tabela_799. The queries timed alone can so start from a listing that costs them nothing.
    qdb::SourceListing listing;
    for (int i = 0; i < tables; ++i)
        listing.Add("tabela_" + std::to_string(i), database, "public");
    return listing;
}

// Turns Session's error text into an exception, so that the measures need no check of their own
// after connecting.
void openOrThrow(modQODBC::Session& session, const std::string& connectString) {
    std::string error;
    if (!session.Open(connectString, error))
        throw std::runtime_error("connect: " + error);
}

// The per-table read's query of the tables that have a primary key, alone.
long keyedTablesQuery(const std::string& connectString, const qdb::SourceListing& listing) {
    // The connection is opened before RestartClock, which leaves connecting out of the measured
    // time; bareListing and dictionaryQuery get the same from their callers.
    modQODBC::Session session;
    openOrThrow(session, connectString);
    RestartClock();
    qdb::PerTableKeyReader reader(session, {}, nullptr, true);
    std::string error;
    reader.Begin(listing, error);
    const bool read = reader.TakeNotices().empty(); // a failed query says so in a notice
    reader.Finish();
    // The count is that of the tables listed, not of those with a key. keepInChild looks only at
    // the sign: -1 marks the measure failed.
    return read ? static_cast<long>(listing.Count()) : -1;
}

// SQLTables fetched to the end, the three names of each table read.
long bareListing(modQODBC::Session& session) {
    // The empty names set no filter, and "TABLE" leaves out views and other types. The texts are
    // fetched though nothing uses them, because a real listing pays for reading them too.
    std::string error;
    if (!modQODBC::ODBCTables(session.Statement(), "", "", "", "TABLE", error))
        throw std::runtime_error("SQLTables: " + error);
    long tables = 0;
    std::string qualifier, owner, name;
    bool isNull = false;
    while (modQODBC::ODBCFetch(session.Statement(), error) == 1) {
        modQODBC::ODBCGetText(session.Statement(), 1, qualifier, isNull, error);
        modQODBC::ODBCGetText(session.Statement(), 2, owner, isNull, error);
        modQODBC::ODBCGetText(session.Statement(), 3, name, isNull, error);
        ++tables;
    }
    // Ends the result set, so that the session's statement can be used again.
    modQODBC::ODBCCloseStmt(session.Statement(), error);
    return tables;
}

// The dictionary query of the run, alone, for the tables listed.
long dictionaryQuery(modQODBC::Session& session, const qdb::SourceListing& listing) {
    // The reader fetches through the function it is given, here a plain ODBCFetch with nothing
    // added. Begin and Finish are called with no table read between them, so the figure is that of
    // the query, without the handling of each table's key.
    qdb::DictionaryKeyReader reader(
        session, qdb::KeyDictionary::PostgreSQL,
        [](SQLHSTMT stmt, std::string& error) { return modQODBC::ODBCFetch(stmt, error); });
    std::string error;
    if (!reader.Begin(listing, error))
        throw std::runtime_error("dictionary query: " + error);
    reader.Finish();
    return static_cast<long>(listing.Count());
}

// The body runs in a child process, so its peak memory and CPU time are its own and not this
// benchmark's. The table is filled here in the parent, since a change made in the child would be
// lost with it. A negative value counts as a failure.
void keepInChild(Table& table, const std::string& name, const std::function<long()>& body) {
    const Measure m = InChild(body);
    table[name].add(m.seconds, m.cpu, m.peakKiB, m.value >= 0);
    std::fprintf(stderr, "  %s: %.3f s, CPU %.3f s\n", name.c_str(), m.seconds, m.cpu);
}

// The figures of a pair, auto against per-table: time, CPU and peak.
bool autoAgainstPerTable(const Table& t, const std::string& what, const std::string& autoName,
                         const std::string& perTableName, double target) {
    // The target is for the time only: CPU and peak memory just have to be no higher than
    // per-table's, hence the 1. For example, 0.3 s against 20 s is 0.015 and meets 0.03. The
    // results are joined with &= and not &&, so all three lines are printed even after a miss.
    bool met = ratio((what + ": auto / per-table, time").c_str(),
                     t.fastest(autoName) / t.fastest(perTableName), target);
    met &= ratio((what + ": auto / per-table, client CPU").c_str(),
                 t.cpu(autoName) / t.cpu(perTableName), 1);
    // The cast is needed because both peaks are whole numbers: 30,000 / 40,000 KiB would otherwise
    // give 0 instead of 0.75.
    met &= ratio((what + ": auto / per-table, peak memory").c_str(),
                 static_cast<double>(t.at(autoName).peakKiB) / t.at(perTableName).peakKiB, 1);
    return met;
}

} // namespace

// Prepares the servers and systems, takes all the measures, and only then prints the table and
// judges the ratios. The two halves are joined by the measures' names alone, so a name changed in
// one must be changed in the other.
int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const std::string rtt = "+" + std::to_string(options.rttMs) + " ms";
    const std::string n = std::to_string(options.tables);
    const std::string large = std::to_string(options.largeTables);
    const std::string mariaN = std::to_string(options.mariaDbTables);
    Table table;
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);
    // Cleared by a missed target. With both servers switched off nothing is judged and it stays
    // true.
    bool met = true;

    // Both servers stand from the start: the ODBC configuration and the
    // program's settings are the last sandbox's, which every run then shares.
    std::optional<BenchSandbox> mariaSandbox;
    // Held in an optional outside the block, so that the server is started only when wanted and
    // then stands until main returns.
    if (options.mariaDb) {
        mariaSandbox.emplace("catalog-method-bench-mariadb", BenchSandbox::Server::MariaDb);
        if (!mariaSandbox->started())
            return 1;
    }
    // Started even with --no-postgres, because the settings file and the key database live in its
    // folder.
    const BenchSandbox sandbox("catalog-method-bench");
    if (!sandbox.started())
        return 1;
    Program program(sandbox, table);
    if (options.postgres) {
        sandbox.createSource("metodo", options.tables);
        sandbox.createSource("grande", options.largeTables);
        // Half the added round trip each way.
        qdb::harness::TcpRelay relay(sandbox.port(),
                                     std::chrono::microseconds(500 * options.rttMs));
        // Direto and Atraso are the same database by two routes, so what differs between their
        // figures is the relay and its delay.
        program.addSystem("Direto", sandbox.connectString("metodo"), "");
        program.addSystem("Atraso", throughRelay(sandbox, "metodo", relay.port()), "");
        program.addSystem("Grande", sandbox.connectString("grande"), "");
        // The measures below capture the listings by reference; building them here, once, keeps
        // that work out of the timed children.
        const qdb::SourceListing listing = listingOf("metodo", options.tables);
        const qdb::SourceListing largeListing = listingOf("grande", options.largeTables);

        const std::string pg = "PostgreSQL " + n + " ";
        auto pair = [&](const std::string& command, const std::string& system,
                        const std::string& where) {
            // The strings are captured by value because these functions run long after pair has
            // returned and its parameters are gone; only program, which lives in main, is captured
            // by reference.
            return std::vector<std::function<void()>>{
                [=, &program] {
                    // Gives names such as "PostgreSQL 8000 rebuild auto, +0 ms", which the ratios
                    // at the end spell out again.
                    program.run(pg + command + " auto" + where, command, system, "auto");
                },
                [=, &program] {
                    program.run(pg + command + " per-table" + where, command, system, "per-table");
                },
            };
        };
        // The key tables the checks compare with.
        program.run("(first rebuilds: the key tables checked)", "rebuild", "Direto", "auto");
        // These runs share one name, so they make a single line in the table, MariaDB's first
        // rebuild included. No ratio uses it, but a failure here still counts.
        program.run("(first rebuilds: the key tables checked)", "rebuild", "Atraso", "auto");
        program.run("(first rebuilds: the key tables checked)", "rebuild", "Grande", "auto");
        std::vector<std::function<void()>> measures;
        // Each pair goes in as auto, then per-table, so the two run next to each other, except
        // where a round's rotation puts one first and the other last.
        for (const auto& [command, system, where] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"rebuild", "Direto", ", +0 ms"},
                 {"rebuild", "Atraso", ", " + rtt},
                 {"check", "Direto", ", +0 ms"},
                 {"check", "Atraso", ", " + rtt}}) {
            const auto two = pair(command, system, where);
            measures.insert(measures.end(), two.begin(), two.end());
        }
        // Named here, not inside the measures, because those capture them by reference.
        const std::string direct = sandbox.connectString("metodo");
        const std::string delayed = throughRelay(sandbox, "metodo", relay.port());
        measures.push_back([&] {
            keepInChild(table, pg + "keyed-tables query alone, +0 ms",
                        [&] { return keyedTablesQuery(direct, listing); });
        });
        measures.push_back([&] {
            keepInChild(table, pg + "keyed-tables query alone, " + rtt,
                        [&] { return keyedTablesQuery(delayed, listing); });
        });
        const std::string big = "PostgreSQL " + large + " ";
        const std::string largeCs = sandbox.connectString("grande");
        // The large source has no per-table run: its auto runs are judged against the listing and
        // the dictionary query measured below.
        measures.push_back([&] { program.run(big + "rebuild auto", "rebuild", "Grande", "auto"); });
        measures.push_back([&] { program.run(big + "check auto", "check", "Grande", "auto"); });
        measures.push_back([&] {
            keepInChild(table, big + "bare listing", [&] {
                // The session is opened inside the child, so the connection belongs to the process
                // that uses it and is not shared across the fork.
                modQODBC::Session session;
                openOrThrow(session, largeCs);
                RestartClock();
                return bareListing(session);
            });
        });
        measures.push_back([&] {
            keepInChild(table, big + "dictionary query alone", [&] {
                modQODBC::Session session;
                openOrThrow(session, largeCs);
                RestartClock();
                return dictionaryQuery(session, largeListing);
            });
        });
        // Must run inside this block: the relay, the listings and the connect strings that the
        // measures refer to end with it.
        sideBySide(options.rounds, measures);
    }

    if (options.mariaDb) {
        mariaSandbox->createSource("metodo", options.mariaDbTables);
        program.addSystem("Maria", mariaSandbox->connectString("metodo"), "metodo");
        program.run("(first rebuilds: the key tables checked)", "rebuild", "Maria", "auto");
        const std::string maria = "MariaDB " + mariaN + " ";
        std::vector<std::function<void()>> measures;
        // The order is rebuild auto, rebuild per-table, check auto, check per-table. The loop
        // variables are copied into each function, as they are gone by the time it runs.
        for (const std::string command : {"rebuild", "check"})
            for (const std::string method : {"auto", "per-table"})
                measures.push_back([=, &program] {
                    // These names have no delay at the end, as MariaDB is measured only straight
                    // to the server.
                    program.run(maria + command + " " + method, command, "Maria", method);
                });
        sideBySide(options.rounds, measures);
    }

    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);
    std::printf("cores: %u, rounds: %d, load average before %.2f, after %.2f (1 min)\n",
                std::thread::hardware_concurrency(), options.rounds, loadBefore[0], loadAfter[0]);
    const int failures = table.print();
    std::printf("ratios:\n");
    // The prefixes are built again because those used for measuring were local to their block;
    // they must come out the same.
    const std::string pg = "PostgreSQL " + n + " ";
    const std::string big = "PostgreSQL " + large + " ";
    // The guard is needed as well as the one above: without the PostgreSQL measures the lookups
    // would throw.
    if (options.postgres) {
        met &= autoAgainstPerTable(table, pg + "rebuild +0 ms", pg + "rebuild auto, +0 ms",
                                   pg + "rebuild per-table, +0 ms", 0.03);
        // The delayed pairs have the tighter target for time, 0.01 instead of 0.03, as a read with
        // a call per table pays the added round trip far more often than one query does.
        met &= autoAgainstPerTable(table, pg + "rebuild " + rtt, pg + "rebuild auto, " + rtt,
                                   pg + "rebuild per-table, " + rtt, 0.01);
        met &= autoAgainstPerTable(table, pg + "check +0 ms", pg + "check auto, +0 ms",
                                   pg + "check per-table, +0 ms", 0.03);
        met &= autoAgainstPerTable(table, pg + "check " + rtt, pg + "check auto, " + rtt,
                                   pg + "check per-table, " + rtt, 0.01);
        // This result and the next one's are not added to met: they show what share of the
        // per-table rebuild the query takes and do not affect the exit status.
        ratio((pg + "keyed-tables query / per-table rebuild, +0 ms").c_str(),
              table.fastest(pg + "keyed-tables query alone, +0 ms") /
                  table.fastest(pg + "rebuild per-table, +0 ms"),
              1);
        ratio((pg + "keyed-tables query / per-table rebuild, " + rtt).c_str(),
              table.fastest(pg + "keyed-tables query alone, " + rtt) /
                  table.fastest(pg + "rebuild per-table, " + rtt),
              1);
        // The two fastest times may come from different rounds, and neither includes connecting.
        // With 0.4 s and 0.3 s the floor is 0.7 s, and the program may take up to 1.4 s, its
        // start, connection and other work included.
        const double floor =
            table.fastest(big + "bare listing") + table.fastest(big + "dictionary query alone");
        met &= ratio((big + "rebuild auto / (listing + dictionary query)").c_str(),
                     table.fastest(big + "rebuild auto") / floor, 2);
        met &= ratio((big + "check auto / (listing + dictionary query)").c_str(),
                     table.fastest(big + "check auto") / floor, 2);
    }
    if (options.mariaDb) {
        const std::string maria = "MariaDB " + mariaN + " ";
        met &= autoAgainstPerTable(table, maria + "rebuild", maria + "rebuild auto",
                                   maria + "rebuild per-table", 0.1);
        met &= autoAgainstPerTable(table, maria + "check", maria + "check auto",
                                   maria + "check per-table", 0.1);
    }
    // A failed run outranks a missed target, since its figures cannot be relied on: 1 for any
    // failure, 3 for targets missed only, 0 otherwise. Status 2 is left to the usage error.
    return failures ? 1 : met ? 0 : 3;
}
