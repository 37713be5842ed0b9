// A rebuild replaces a key table whole or not at all, whatever stops it, and
// others keep reading and rebuilding meanwhile: real quibel-keydb processes
// against the test PostgreSQL server, killed, interrupted, run side by side.
#include "core/SettingsStore.h"
#include "harness/TcpRelay.h"
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qdb::test;
using qdb::harness::TcpRelay;
using namespace std::chrono_literals;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

constexpr int kTables = 300; // each with a two-column key

std::string python(const std::string& script) {
    const auto file = TestSandbox::instance().root() / "script.py";
    writeFile(file, script);
    int status = 0;
    std::string out = run("/usr/bin/python3 " + shellQuote(file.string()) + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error("python failed: " + out);
    return out;
}

// Another program holding the key database's lock: a sqlite3 connection
// inside BEGIN IMMEDIATE (others may read, none may write) or BEGIN EXCLUSIVE
// (none may read either), taken by the time the object is made; it lets go at
// release() or at the object's end.
class KeyDatabaseHolder {
public:
    KeyDatabaseHolder(const std::string& file, const std::string& begin) {
        const fs::path held = TestSandbox::instance().root() / "held";
        fs::remove(held);
        const std::string script = "import sqlite3, sys\n"
                                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                   "c.execute('" +
                                   begin +
                                   "')\n"
                                   "open(sys.argv[2], 'w').close()\n"
                                   "sys.stdin.read()\n";
        // Not inherited by a run: the end of this pipe is what lets go.
        holder_ = popen(("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(file) +
                         " " + shellQuote(held.string()))
                            .c_str(),
                        "we");
        if (holder_ && eventually([&] { return fs::exists(held); }, 30s))
            return;
        release();
        throw std::runtime_error("the other program never locked the key database");
    }
    ~KeyDatabaseHolder() { release(); }
    KeyDatabaseHolder(const KeyDatabaseHolder&) = delete;
    KeyDatabaseHolder& operator=(const KeyDatabaseHolder&) = delete;

    void release() {
        if (holder_)
            pclose(holder_);
        holder_ = nullptr;
    }

private:
    FILE* holder_ = nullptr;
};

class CliAtomic : public testing::Test {
protected:
    void SetUp() override {
        database = PgServer::createDatabase("atomic");
        PgServer::psql(database,
                       "DO $$ BEGIN FOR i IN 1.." + std::to_string(kTables) +
                           " LOOP EXECUTE format('CREATE TABLE t%s (a int, b int, c text, "
                           "PRIMARY KEY (b, a))', i); END LOOP; END $$;");
        dir = sandbox.makeDir("chaves").string() + "/";
        ASSERT_EQ(keydb({"create", dir}).status, 0);
        addSystem("Vendas", database);
        // The first run registers the data source that readers go through.
        const auto first = keydb({"rebuild", "Vendas"});
        ASSERT_EQ(first.status, 0) << first.err;
    }

    void addSystem(const std::string& name, const std::string& db) {
        ASSERT_EQ(keydb({"systems", "add", name}).status, 0);
        ASSERT_EQ(keydb({"settings", "set", name, "Connect", "Connect String"},
                        PgServer::connectString(db))
                      .status,
                  0);
        ASSERT_EQ(keydb({"settings", "set", name, "Connect", "Table Owner", "public"}).status, 0);
    }

    // A complete key table as an earlier run left it; gives its rows.
    std::string seed(const std::string& table) {
        python("import pyodbc\n"
               "c = pyodbc.connect('DSN=VADIDIZU', autocommit=True)\n"
               "try:\n    c.execute('DROP TABLE " +
               table +
               "')\nexcept Exception:\n    pass\n"
               "c.execute('CREATE TABLE " +
               table +
               " (TABELA CHAR(40) NOT NULL, CAMPO CHAR(50) NOT NULL, ORDEM SHORT NOT NULL)')\n"
               "c.execute(\"INSERT INTO " +
               table + " VALUES ('anterior', 'codigo', 1)\")\n");
        return keyTableRows(table);
    }

    std::string integrity() {
        int status = 0;
        return run("sqlite3 " + shellQuote(dir + "VADIDIZU.MDB") + " 'PRAGMA integrity_check' 2>&1",
                   &status);
    }

    std::string keyTables() {
        return python(
            "import pyodbc\n"
            "c = pyodbc.connect('DSN=VADIDIZU', autocommit=True)\n"
            "print(sorted(r.table_name for r in c.cursor().tables(tableType='TABLE')))\n");
    }

    KeyDatabaseHolder holdKeyDatabase(const std::string& begin) {
        return KeyDatabaseHolder(dir + "VADIDIZU.MDB", begin);
    }

    // The driver gives up on the locked file after seconds instead of its 10.
    void setBusyTimeout(int seconds) {
        std::string ini = readFile(sandbox.systemOdbcIni());
        ini.insert(ini.find("[VADIDIZU]\n") + 11, "BusyTimeout=" + std::to_string(seconds) + "\n");
        writeFile(sandbox.systemOdbcIni(), ini);
    }

    TestSandbox& sandbox = TestSandbox::instance();
    qdb::SettingsStore settings{sandbox.settingsFile()};
    std::string database, dir;
};

// The count of source connections, from -j or from the system's setting,
// reaches the reading: a role allowed two connections makes each run say it
// got 2 of the 8 asked for, and the run still completes.
TEST_F(CliAtomic, TheConnectionCountReachesTheReading) {
    const std::string role = database + "_lim";
    PgServer::psql("postgres", "CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 2");
    const std::string connectString = PgServer::connectStringAs(role, database);
    ASSERT_EQ(
        keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, connectString).status, 0);
    // The connections read table by table; the dictionary needs one.
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Catalog Method", "per-table"}).status,
              0);
    const std::string told = "aceitou 2 das 8 conexões pedidas";
    const struct {
        std::vector<std::string> args;
        std::string stored;
    } cases[] = {
        {{"rebuild", "Vendas", "-j", "8"}, ""},
        {{"rebuild", "Vendas"}, "8"},
        {{"check", "Vendas", "-j", "8"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.stored.empty() ? " -j 8" : " with the setting"));
        ASSERT_EQ(
            keydb({"settings", "set", "Vendas", "Connect", "Catalog Connections", c.stored}).status,
            0);
        const auto r = keydb(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr(told));
    }
    EXPECT_EQ(PgServer::openConnections(database), 0);
    PgServer::psql("postgres", "DROP ROLE " + role);
}

// Killed at each step of the run: before the commit the previous table stands,
// after it the whole new one; the file is whole and nothing else is left.
TEST_F(CliAtomic, AKilledRunLeavesThePreviousTableOrTheWholeNewOne) {
    const std::string complete = keyTableRows("VENDASPK");
    ASSERT_EQ(std::count(complete.begin(), complete.end(), '\n'), 2 * kTables);
    const std::string tablesBefore = keyTables();
    const struct {
        const char* step;
        bool committed;
    } steps[] = {
        {"pass.listed", false},           {"keys.table@150", false},    {"keytable.begun", false},
        {"keytable.dropped", false},      {"keytable.created", false},  {"keytable.row@1", false},
        {"keytable.row@300", false}, // half the rows in
        {"keytable.rows-written", false}, {"keytable.committed", true},
    };
    for (const auto& at : steps) {
        SCOPED_TRACE(at.step);
        const std::string previous = seed("VENDASPK");
        ChildSeams seams;
        BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "killed", &seams, at.step);
        const std::string reached = seams.awaitStep();
        ASSERT_EQ(reached, std::string(at.step).substr(0, std::string(at.step).find('@')))
            << rebuild.err();
        rebuild.signal(SIGKILL);
        EXPECT_EQ(rebuild.wait(), 128 + SIGKILL);
        const std::string rows = keyTableRows("VENDASPK");
        EXPECT_TRUE(rows == (at.committed ? complete : previous)) << rows.substr(0, 200);
        EXPECT_EQ(integrity(), "ok\n");
        EXPECT_EQ(keyTables(), tablesBefore) << "nothing else left behind";
    }
    // A run after the kills completes as usual.
    seed("VENDASPK");
    const auto again = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(keyTableRows("VENDASPK"), complete);
}

TEST_F(CliAtomic, InterruptedRunsStopReplacingNothing) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        const std::string previous = seed("VENDASPK");
        settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
        // Stopped with the tables listed and every key still to read.
        ChildSeams seams;
        BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "interrupted", &seams, "pass.listed");
        ASSERT_EQ(seams.awaitStep(), "pass.listed") << rebuild.err();
        rebuild.signal(number);
        EXPECT_EQ(rebuild.wait(), 128 + number) << rebuild.err();
        EXPECT_THAT(rebuild.err(), HasSubstr("quibel-keydb: interrompido"));
        EXPECT_EQ(rebuild.out(), "");
        EXPECT_EQ(keyTableRows("VENDASPK"), previous);
        EXPECT_EQ(settings.GetSetting("Vendas", "Connect", "PK Connect String", ""), "anterior");
    }
}

// A source call that never returns (a connect to a listener that says
// nothing, a read from a link that holds) does not keep a stop from being
// told: the call is cancelled, or left, within a second or so; in a check, and
// in a rebuild of every system where the one that hangs comes after another.
TEST_F(CliAtomic, AStopDuringAHungSourceCallEndsTheRunAtOnce) {
    struct Case {
        std::vector<std::string> args;
        TcpRelay::Mode hang;
        // Held: the step where the link starts to hold, its next source call
        // then hangs; silent: the connect hangs.
        const char* step;
        int signal;
        const char* said; // after "interrompido (SIGINT); "
    };
    const char* const unchanged = "a tabela VENDASPK ficou como estava";
    const Case cases[] = {
        {{"rebuild", "Vendas"}, TcpRelay::Mode::Silent, nullptr, SIGINT, unchanged},
        {{"rebuild", "Vendas"}, TcpRelay::Mode::Hold, "keys.table@2", SIGTERM, unchanged},
        {{"rebuild", "Vendas"}, TcpRelay::Mode::Hold, "keys.table@2", SIGINT, unchanged},
        {{"check", "Vendas"}, TcpRelay::Mode::Silent, nullptr, SIGINT, "nada foi alterado"},
        {{"check", "Vendas"}, TcpRelay::Mode::Hold, "keys.table@2", SIGINT, "nada foi alterado"},
        // Compras' tables are the first kTables; Vendas' own come through the relay.
        {{"rebuild", "--all"}, TcpRelay::Mode::Hold, "keys.table@302", SIGINT, unchanged},
    };
    // A source call per table, so that one is under way once the tables show.
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Catalog Method", "per-table"}).status,
              0);
    // For --all: a system that comes before Vendas and is rebuilt in full.
    ASSERT_EQ(keydb({"systems", "remove", "Vendas"}).status, 0); // its settings stay
    addSystem("Compras", database);
    ASSERT_EQ(keydb({"systems", "add", "Vendas"}).status, 0);
    ASSERT_EQ(keydb({"rebuild", "Compras"}).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + std::to_string(c.signal));
        const std::string previous = seed("VENDASPK");
        TcpRelay relay(PgServer::port(), 0ms,
                       c.hang == TcpRelay::Mode::Silent ? c.hang : TcpRelay::Mode::Pass);
        std::string cs = PgServer::connectString(database);
        const std::string port = "Port=" + std::to_string(PgServer::port());
        cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));
        ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, cs).status, 0);
        ChildSeams seams;
        BackgroundKeyDb stopped(c.args, "stopped", &seams, c.step ? c.step : "");
        if (c.step) {
            ASSERT_NE(seams.awaitStep(), "") << stopped.err();
            relay.setMode(c.hang);
            seams.goOn();
        }
        // The call has reached the relay and waits on it.
        const auto underWay = [&] {
            return c.step ? relay.heldRequests() > 0 : relay.accepted() > 0;
        };
        for (int i = 0; i < 6000 && !underWay(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(underWay()) << stopped.err();
        const auto signalled = std::chrono::steady_clock::now();
        stopped.signal(c.signal);
        const int status = stopped.wait();
        // Generous for a loaded machine; the benchmark gives the real figure.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
        EXPECT_EQ(status, 128 + c.signal) << stopped.err();
        EXPECT_THAT(stopped.err(),
                    HasSubstr(std::string("quibel-keydb: interrompido (") +
                              (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + "); " + c.said + "\n"));
        EXPECT_THAT(stopped.err(), testing::Not(HasSubstr("Não foi possível")));
        EXPECT_EQ(keyTableRows("VENDASPK"), previous);
        relay.setMode(TcpRelay::Mode::Pass);
    }
}

// rebuild --all: a system whose source call never comes back, past its Query
// Timeout and the cancel's grace, fails alone; the systems after it still run
// and the summary names them all.
TEST_F(CliAtomic, ASystemWhoseSourceCallNeverEndsFailsAloneInRebuildAll) {
    ASSERT_EQ(keydb({"systems", "remove", "Vendas"}).status, 0); // its settings stay
    addSystem("Compras", database);
    ASSERT_EQ(keydb({"systems", "add", "Vendas"}).status, 0);
    addSystem("Zeta", database);
    TcpRelay relay(PgServer::port());
    std::string cs = PgServer::connectString(database);
    const std::string port = "Port=" + std::to_string(PgServer::port());
    cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));
    for (const auto& [key, value] :
         {std::pair{"Connect String", cs}, {"Catalog Method", "per-table"}, {"Query Timeout", "1"}})
        ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", key, value}).status, 0);
    const std::string previous = seed("VENDASPK");
    python("import pyodbc\n"
           "c = pyodbc.connect('DSN=VADIDIZU', autocommit=True)\n"
           "try:\n    c.execute('DROP TABLE ZETAPK')\nexcept Exception:\n    pass\n");
    ChildSeams seams;
    // Compras' tables are the first kTables; Vendas' own come through the relay.
    BackgroundKeyDb all({"rebuild", "--all"}, "all", &seams, "keys.table@302");
    ASSERT_NE(seams.awaitStep(), "") << all.err();
    relay.setMode(TcpRelay::Mode::Hold);
    seams.goOn();
    const std::optional<int> status = all.waitForEnd(60s);
    relay.setMode(TcpRelay::Mode::Pass);
    ASSERT_EQ(status, std::optional(1)) << all.out() << all.err();
    EXPECT_THAT(all.err(), HasSubstr("O Banco de Dados origem não respondeu em 1 s"));
    EXPECT_THAT(all.out(), EndsWith("Compras: atualizada\nVendas: falhou\nZeta: atualizada\n"));
    EXPECT_EQ(keyTableRows("VENDASPK"), previous);
    const std::string zeta = keyTableRows("ZETAPK");
    EXPECT_EQ(std::count(zeta.begin(), zeta.end(), '\n'), 2 * kTables);
}

TEST_F(CliAtomic, AReaderSeesTheOldTableOrTheNewOneAndIsNeverRefused) {
    const std::string previous = seed("VENDASPK");
    const auto stop = sandbox.root() / "reader-stop";
    const auto results = sandbox.root() / "reader-results";
    const std::string pk = "DSN=VADIDIZU;DEFAULTDIR=" + dir + ";DBQ=" + dir + "VADIDIZU.MDB";
    writeFile(sandbox.root() / "reader.py",
              "import os, sys, time, pyodbc\n"
              "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
              "counts, errors, longest = set(), [], 0.0\n"
              // The last read starts after the run has ended: on a loaded machine
              // the reader may not be scheduled at all between commit and stop.
              "while True:\n"
              "    last = os.path.exists(sys.argv[2])\n"
              "    t = time.monotonic()\n"
              "    try:\n"
              "        counts.add(c.execute('SELECT COUNT(*) FROM VENDASPK').fetchone()[0])\n"
              "    except Exception as e:\n"
              "        errors.append(str(e))\n"
              "    longest = max(longest, time.monotonic() - t)\n"
              "    if len(counts) == 1 and not os.path.exists(sys.argv[3] + '.reading'):\n"
              "        open(sys.argv[3] + '.reading', 'w').close()\n"
              "    if last:\n"
              "        break\n"
              "open(sys.argv[3], 'w').write(f'{sorted(counts)} {errors[:3]} {longest:.3f}')\n");
    const std::string reader =
        "/usr/bin/python3 " + shellQuote((sandbox.root() / "reader.py").string()) + " " +
        shellQuote(pk) + " " + shellQuote(stop.string()) + " " + shellQuote(results.string());
    std::thread readerThread([&] { run(reader + " 2>&1"); });
    // The rebuild starts once the reader has read the old table.
    for (int i = 0; i < 3000 && !fs::exists(results.string() + ".reading"); ++i)
        std::this_thread::sleep_for(10ms);
    if (!fs::exists(results.string() + ".reading")) {
        writeFile(stop, "");
        readerThread.join();
        FAIL() << "the reader never read the old table";
    }
    const auto r = keydb({"rebuild", "Vendas"});
    writeFile(stop, "");
    readerThread.join();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string seen = readFile(results);
    EXPECT_THAT(seen, testing::StartsWith("[1, " + std::to_string(2 * kTables) + "] []")) << seen;
    std::cout << "reader: counts, errors, longest wait (s): " << seen << '\n';
}

// A key database replaced (create --replace) while a run reads the source:
// the run's key table never goes into the file that was replaced, nor its PK
// Connect String into the settings; the new file stays whole and empty.
TEST_F(CliAtomic, CreateReplaceDuringARunLeavesTheNewFileWholeAndTheRunFails) {
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Catalog Method", "per-table"}).status,
              0);
    // The source link held while the file is replaced: the run is surely mid-way.
    TcpRelay relay(PgServer::port());
    std::string cs = PgServer::connectString(database);
    const std::string port = "Port=" + std::to_string(PgServer::port());
    cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, cs).status, 0);
    ChildSeams seams;
    BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "replaced", &seams, "keys.table@2");
    ASSERT_EQ(seams.awaitStep(), "keys.table") << rebuild.err();
    relay.setMode(TcpRelay::Mode::Hold);
    seams.goOn();
    for (int i = 0; i < 6000 && relay.heldRequests() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(relay.heldRequests(), 0) << rebuild.err();
    const auto created = keydb({"create", dir, "--replace"});
    relay.setMode(TcpRelay::Mode::Pass);
    const int status = rebuild.wait();
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(status, 1) << rebuild.err();
    EXPECT_THAT(rebuild.err(), HasSubstr("The key database file was replaced or removed since this "
                                         "connection opened it; nothing was written"));
    EXPECT_EQ(rebuild.out(), "");
    EXPECT_EQ(integrity(), "ok\n");
    EXPECT_EQ(keyTables(), "[]\n");
    EXPECT_EQ(settings.GetSetting("Vendas", "Connect", "PK Connect String", ""), "");
    // The next run fills the new file.
    const auto again = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(again.status, 0) << again.err;
    const std::string rows = keyTableRows("VENDASPK");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2 * kTables);
}

TEST_F(CliAtomic, TwoSystemsRebuiltAtTheSameMomentBothSucceed) {
    const std::string other = PgServer::createDatabase("atomic2");
    PgServer::psql(
        other,
        "CREATE TABLE x1 (k int PRIMARY KEY); CREATE TABLE x2 (k int, l int, PRIMARY KEY (l, k));");
    addSystem("Compras", other);
    for (int round = 0; round < 3; ++round) {
        // The first time, both find the data source missing and register it at once.
        if (round == 0) {
            ASSERT_EQ(run("odbcinst -u -s -l -n VADIDIZU >/dev/null 2>&1 && echo ok"), "ok\n");
        }
        BackgroundKeyDb first({"rebuild", "Vendas"}, "first"),
            second({"rebuild", "Compras"}, "second");
        EXPECT_EQ(first.wait(), 0) << first.err();
        EXPECT_EQ(second.wait(), 0) << second.err();
    }
    EXPECT_EQ(keyTableRows("COMPRASPK"), "x1|k|1\nx2|k|2\nx2|l|1\n");
    const std::string vendas = keyTableRows("VENDASPK");
    EXPECT_EQ(std::count(vendas.begin(), vendas.end(), '\n'), 2 * kTables);
}

// Both find no key table; one makes it while the other waits for the write
// lock, which then replaces it as it would a table that was there.
// psqlodbc keeps the login timeout itself ("timeout expired"): the failure
// then says which limit ran out, on standard error and in the log, as the
// window says it.
TEST_F(CliAtomic, ADriversOwnTimeoutNamesTheLimit) {
    TcpRelay relay(PgServer::port(), 0ms, TcpRelay::Mode::Silent);
    std::string cs = PgServer::connectString(database);
    const std::string port = "Port=" + std::to_string(PgServer::port());
    cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, cs).status, 0);
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Login Timeout", "2"}).status, 0);
    const std::string line =
        "O Banco de Dados origem não respondeu em 2 s (\"Login Timeout\" de Vendas).";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"rebuild", "Vendas"}, {"check", "Vendas"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = keydb(args);
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.err,
                    AllOf(HasSubstr("Não foi possível conectar com o sistema"), HasSubstr(line)));
    }
    EXPECT_THAT(readFile(sandbox.errorLog()), HasSubstr(line));
}

// The source's limits are the source's: another program holding the key
// database's write lock past "Query Timeout" makes the run wait for it, as the
// README says, and the run then succeeds without blaming the source.
TEST_F(CliAtomic, TheSourcesQueryTimeoutDoesNotCutTheKeyDatabasesWait) {
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Query Timeout", "1"}).status, 0);
    KeyDatabaseHolder holder = holdKeyDatabase("BEGIN IMMEDIATE");
    // The driver gives up on the locked file after 3 s, not 10: still well past
    // the source's limit, which would have cut the call by then.
    setBusyTimeout(3);
    BackgroundKeyDb rebuild({"rebuild", "Vendas"});
    const bool waited = eventually(
        [&] { return rebuild.err().find("Aguardando o VADIDIZU.MDB") != std::string::npos; }, 60s);
    holder.release();
    const int status = rebuild.wait();
    EXPECT_TRUE(waited) << rebuild.err();
    EXPECT_EQ(status, 0) << rebuild.err();
    EXPECT_THAT(rebuild.err(), testing::Not(HasSubstr("não respondeu")));
    const std::string rows = keyTableRows("VENDASPK");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2 * kTables);
}

// Nor is the key database's connect the source's login: another program that
// keeps the file from being read past "Login Timeout" makes the connect wait
// for it as the key database waits, and fail (here) as the key database's own.
TEST_F(CliAtomic, TheSourcesLoginTimeoutDoesNotCutTheKeyDatabasesConnect) {
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Login Timeout", "1"}).status, 0);
    KeyDatabaseHolder holder = holdKeyDatabase("BEGIN EXCLUSIVE");
    // Three seconds, well past the source's one and its grace.
    setBusyTimeout(3);
    const auto r = keydb({"rebuild", "Vendas"});
    holder.release();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err,
                AllOf(HasSubstr("Não foi possível conectar com o VADIDIZU.MDB"),
                      HasSubstr("database is locked"), testing::Not(HasSubstr("não respondeu"))));
}

// A stop while another program holds the key database's write lock ends the
// wait for it at once: the driver's wait (10 s, then again) is not sat out.
TEST_F(CliAtomic, AStopWhileTheKeyDatabaseIsBusyEndsTheRunAtOnce) {
    const std::string before = keyTableRows("VENDASPK");
    KeyDatabaseHolder holder = holdKeyDatabase("BEGIN IMMEDIATE");
    BackgroundKeyDb rebuild({"rebuild", "Vendas"});
    const bool waiting = eventually(
        [&] { return rebuild.err().find("Aguardando o VADIDIZU.MDB") != std::string::npos; }, 60s);
    rebuild.signal(SIGINT);
    // Far inside the 10 s the driver would wait again before the run looked at the stop.
    const std::optional<int> status = rebuild.waitForEnd(5s);
    holder.release();
    EXPECT_TRUE(waiting) << rebuild.err();
    EXPECT_EQ(status, std::optional(130)) << rebuild.err();
    EXPECT_EQ(keyTableRows("VENDASPK"), before);
}

// Nor is a stop sat out while another program keeps the key database from
// being read at the moment the run connects to it: the connect's wait ends,
// the run ends by itself with the stop told and the table as it was.
TEST_F(CliAtomic, AStopWhileTheKeyDatabaseConnectWaitsEndsTheRunAtOnce) {
    const std::string before = keyTableRows("VENDASPK");
    // Far past any patience: only a wait that the stop ends lets the run end by itself.
    setBusyTimeout(3600);
    KeyDatabaseHolder holder = holdKeyDatabase("BEGIN EXCLUSIVE");
    ChildSeams seams;
    // The driver's first wait for the lock is the connect's: nothing reads the file before.
    BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "connecting", &seams,
                            "driver.busy@1,stop.given-up");
    ASSERT_EQ(seams.awaitStep(), "driver.busy") << rebuild.err();
    rebuild.signal(SIGINT);
    seams.goOn();
    // The run ends by itself, before the stop's patience runs out (and the
    // process is left with the run still inside the driver).
    const std::string next = seams.awaitStep();
    EXPECT_EQ(next, "") << rebuild.err();
    if (!next.empty())
        seams.goOn();
    const std::optional<int> status = rebuild.waitForEnd(30s); // a safety net, not a timing
    holder.release();
    EXPECT_EQ(status, std::optional(130)) << rebuild.err();
    EXPECT_THAT(
        rebuild.err(),
        HasSubstr("quibel-keydb: interrompido (SIGINT); a tabela VENDASPK ficou como estava\n"));
    EXPECT_THAT(rebuild.err(), testing::Not(HasSubstr("Não foi possível")));
    EXPECT_EQ(keyTableRows("VENDASPK"), before);
}

TEST_F(CliAtomic, TwoRebuildsOfOneSystemWithoutAKeyTableBothSucceed) {
    for (const std::string target : {"Vendas", "Vendas", "Vendas", "Vendas", "--all"}) {
        SCOPED_TRACE(target);
        python("import pyodbc\n"
               "c = pyodbc.connect('DSN=VADIDIZU', autocommit=True)\n"
               "c.execute('DROP TABLE VENDASPK')\n");
        BackgroundKeyDb first({"rebuild", target}, "first"), second({"rebuild", target}, "second");
        EXPECT_EQ(first.wait(), 0) << first.err();
        EXPECT_EQ(second.wait(), 0) << second.err();
        const std::string rows = keyTableRows("VENDASPK");
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2 * kTables);
    }
}

TEST_F(CliAtomic, AFailedKeyDatabaseConnectionKeepsTheDataSourceForEveryOtherSystem) {
    const std::string other = PgServer::createDatabase("atomic3");
    PgServer::psql(other, "CREATE TABLE y (k int PRIMARY KEY);");
    addSystem("Compras", other);
    ASSERT_EQ(keydb({"rebuild", "Compras"}).status, 0);
    const std::string pk = settings.GetSetting("Compras", "Connect", "PK Connect String", "");

    // The driver waits a second for the locked file instead of ten: a
    // rebuild keeps the data source's other keywords.
    setBusyTimeout(1);
    // Another program holds the key database until the run has given up on it.
    KeyDatabaseHolder holder = holdKeyDatabase("BEGIN EXCLUSIVE");
    const auto r = keydb({"rebuild", "Vendas"});
    holder.release();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível conectar com o VADIDIZU.MDB"));
    EXPECT_THAT(readFile(sandbox.systemOdbcIni()), HasSubstr("[VADIDIZU]"));
    EXPECT_EQ(python("import pyodbc\n"
                     "c = pyodbc.connect('" +
                     pk +
                     "', autocommit=True)\n"
                     "print(c.execute('SELECT COUNT(*) FROM COMPRASPK').fetchone()[0])\n"),
              "1\n");
}

} // namespace
