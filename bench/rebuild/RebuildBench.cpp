// Benchmark of the rebuild run against a PostgreSQL or MariaDB source of 500,
// 2,000 and 8,000 tables: (a) the whole rebuild through RebuildRun beside (b)
// the bare catalogue work it cannot avoid (SQLTables, then one SQLPrimaryKeys
// per table through the same driver, reading the same columns, writing
// nothing).
//
//   rebuild_bench [--source postgres|mariadb] [--rounds R] [tables...]
//                 default: PostgreSQL, 3 rounds of 500 2000 8000
//
// Each round runs every measure once, one after the other; the fastest of each
// is reported, as the machine's other load only ever adds time, and the median
// ratio of each round's (a) and (b) (each round is also printed on standard
// error). (c) times the same inserts alone, the key database's share of (a);
// (d) the catalogue work with the same inserts written by hand between the
// catalogue calls, without the engine, and the time spent inside those
// inserts; (e) the catalogue work with a pause as long as (d)'s inserts in
// their place, writing nothing: what the gaps between catalogue calls cost by
// themselves on this machine. (f) the catalogue work with one SQLStatistics
// for each key of two or more columns, as the run makes where the driver's
// KEY_SEQ cannot be trusted (odbc-mariadb): what that second call costs, and
// a/f: the whole rebuild against all the catalogue work it needs there.
// The MariaDB source is one database, named as "Table Qualifier".
// Starts a throw-away server with scripts/test-postgres or scripts/test-mariadb;
// each measurement runs in a child process of its own, so its peak memory is
// its own.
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string workDir;
bool mariaDb = false; // the source's engine: PostgreSQL unless --source mariadb
int serverPort = 0;

// Each measurement runs in a child process of its own: the clock starts there,
// and a measurement restarts it once its fixture (a new key database file, the
// settings) stands, so that only the work compared is timed.
std::chrono::steady_clock::time_point timedFrom;
double insertSeconds = 0; // time spent inside the key database inserts of (d)

void restartClock() { timedFrom = std::chrono::steady_clock::now(); }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int sh(const std::string& command) { return std::system(command.c_str()); }

// Runs the SQL file on the source server, in database ("" for none).
void runSqlFile(const std::string& database, const std::string& file) {
    const std::string port = std::to_string(serverPort);
    const std::string cmd =
        mariaDb ? "mariadb --no-defaults -h 127.0.0.1 -P " + port + " -u root " + database + " < " + file
                : "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + port + " -U postgres -d " +
                      (database.empty() ? "postgres" : database) + " -f " + file + " >/dev/null";
    if (sh(cmd) != 0)
        throw std::runtime_error("failed: " + cmd);
}

// About 60 % one-column keys, 25 % two, 10 % three, 5 % none, and a few views.
void createSource(const std::string& database, int tables) {
    const std::string file = workDir + "/" + database + ".sql";
    std::ofstream sql(file);
    if (!mariaDb)
        sql << "BEGIN;\n"; // MariaDB commits each CREATE by itself
    std::mt19937 random(tables);
    for (int i = 0; i < tables; ++i) {
        const int r = static_cast<int>(random() % 100);
        const int keyColumns = r < 60 ? 1 : r < 85 ? 2 : r < 95 ? 3 : 0;
        sql << "CREATE TABLE tabela_" << i << " (c1 int NOT NULL, c2 int NOT NULL, c3 int NOT NULL, "
            << "nome text";
        if (keyColumns > 0) {
            sql << ", PRIMARY KEY (";
            // Declared in an order other than the column order.
            const char* orders[] = {"c1", "c2, c1", "c3, c1, c2"};
            sql << orders[keyColumns - 1] << ")";
        }
        sql << ");\n";
    }
    for (int v = 0; v < 5; ++v)
        sql << "CREATE VIEW visao_" << v << " AS SELECT * FROM tabela_" << v << ";\n";
    if (!mariaDb)
        sql << "COMMIT;\n";
    sql.close();
    const std::string create = workDir + "/create-" + database + ".sql";
    std::ofstream(create) << "CREATE DATABASE " << database << ";\n";
    runSqlFile("", create);
    runSqlFile(database, file);
}

std::string connectString(const std::string& database) {
    const std::string port = std::to_string(serverPort);
    return mariaDb ? "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + port + ";Database=" +
                         database + ";Uid=root;Pwd=;"
                   : "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=" + port + ";Database=" +
                         database + ";Uid=postgres;Pwd=;";
}

// MariaDB's root sees every database of the server: the listing is kept to
// the source's own, as a user would set it.
std::string tableQualifier(const std::string& database) { return mariaDb ? database : ""; }

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct SilentProgress : qdb::RebuildProgress {
    void setTitle(const std::string&) override {}
    void setMessage(const std::string&) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    void showSuccess(const std::string&) override {}
};

struct PrintingReporter : qdb::ErrorReporter {
    int reports = 0;
    void ReportError(const std::string& text) override {
        ++reports;
        std::cerr << "rebuild failed: " << text << '\n';
    }
};

void check(SQLRETURN rc, const char* what) {
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error(std::string(what) + " failed");
}

struct KeyWriter; // (d) only
void writeKeyRow(KeyWriter* writer, const std::string& table, const std::string& column, int seq);

// Busy for that long without a system call: a gap between catalogue calls
// that writes nothing.
void spinFor(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < seconds) {
    }
}

// (b): the catalogue floor. Gives the number of key rows read. With a writer
// (d), each row is also inserted as it is read, without the engine around it;
// with a pause (e), each row costs that long instead, writing nothing; with
// statistics (f), each key of two or more columns is followed by SQLStatistics.
long catalogueOnly(const std::string& database, KeyWriter* writer = nullptr, double pausePerRow = 0,
                   bool statistics = false) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    check(SQLAllocEnv(&env), "SQLAllocEnv");
    check(SQLAllocConnect(env, &dbc), "SQLAllocConnect");
    const std::string cs = connectString(database);
    SQLCHAR out[1024];
    SQLSMALLINT outLength;
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out, &outLength,
                           SQL_DRIVER_NOPROMPT),
          "connect");
    check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt");
    struct Table { std::string qualifier, owner, name; };
    std::vector<Table> tables;
    const std::string qualifier = tableQualifier(database);
    check(SQLTables(stmt, qualifier.empty() ? nullptr : (SQLCHAR*)qualifier.c_str(),
                    qualifier.empty() ? 0 : SQL_NTS, nullptr, 0, nullptr, 0, (SQLCHAR*)"TABLE", SQL_NTS),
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
        check(SQLPrimaryKeys(stmt, arg(t.qualifier), t.qualifier.empty() ? 0 : SQL_NTS, arg(t.owner),
                             t.owner.empty() ? 0 : SQL_NTS, (SQLCHAR*)t.name.c_str(), SQL_NTS),
              "SQLPrimaryKeys");
        long keyColumns = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            ++keyColumns;
            const std::string column = text(4);
            SQLSMALLINT seq = 0;
            SQLLEN length = 0;
            SQLGetData(stmt, 5, SQL_C_SSHORT, &seq, 0, &length);
            ++rows;
            if (writer)
                writeKeyRow(writer, t.name, column, seq);
            else if (pausePerRow > 0)
                spinFor(pausePerRow);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (statistics && keyColumns >= 2) {
            check(SQLStatistics(stmt, arg(t.qualifier), t.qualifier.empty() ? 0 : SQL_NTS, arg(t.owner),
                                t.owner.empty() ? 0 : SQL_NTS, (SQLCHAR*)t.name.c_str(), SQL_NTS,
                                SQL_INDEX_UNIQUE, SQL_QUICK),
                  "SQLStatistics");
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                text(6);
                text(9);
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
    }
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return rows;
}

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
    restartClock();
    qdb::RebuildRun run(settings, reporter, progress, "Bench", keyDir);
    run.ExecutaAtualizacao();
    return run.Sucesso ? 0 : std::max(1, reporter.reports);
}

// A key table in a fresh key database, written one autocommitted insert a row.
struct KeyWriter {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    explicit KeyWriter(const std::string& keyDir) {
        fs::create_directories(keyDir);
        const std::string file = keyDir + "VADIDIZU.MDB";
        if (!qdb::CreateAccessDatabase(file))
            throw std::runtime_error("cannot create the key database in " + keyDir);
        restartClock();
        check(SQLAllocEnv(&env), "SQLAllocEnv");
        check(SQLAllocConnect(env, &dbc), "SQLAllocConnect");
        const std::string cs = "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file;
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              "connect");
        check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt");
        exec("CREATE TABLE BENCHPK ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  SHORT NOT NULL)");
        exec("CREATE INDEX TabelaIDX ON BENCHPK(TABELA,ORDEM)");
    }
    ~KeyWriter() {
        SQLFreeStmt(stmt, SQL_DROP);
        SQLDisconnect(dbc);
        SQLFreeConnect(dbc);
        SQLFreeEnv(env);
    }
    void exec(const std::string& sql) {
        check(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), static_cast<SQLINTEGER>(sql.size())), "exec");
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
};

void writeKeyRow(KeyWriter* writer, const std::string& table, const std::string& column, int seq) {
    const auto start = std::chrono::steady_clock::now();
    writer->exec("INSERT INTO BENCHPK VALUES ('" + table + "', '" + column + "', " +
                 std::to_string(seq) + ")");
    insertSeconds += secondsSince(start);
}

// (c): the key database's share alone: the same inserts, one autocommitted
// statement each, through the key database driver. Gives the rows written.
long insertsOnly(long rows, const std::string& keyDir) {
    KeyWriter writer(keyDir);
    for (long i = 0; i < rows; ++i) {
        // Appended, not "literal" + string: GCC 12 warns falsely (-Wrestrict) on that.
        std::string table = "tabela_", column = "c";
        table += std::to_string(i / 2);
        column += std::to_string(i % 3 + 1);
        writeKeyRow(&writer, table, column, static_cast<int>(i % 3 + 1));
    }
    return rows;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs body in a child process; gives seconds, peak KiB, body's number and the
// time spent inside (d)'s inserts.
struct Measure { double seconds; long peak; long value; double inserts; };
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
            m.inserts = insertSeconds;
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            m.value = -1;
        }
        m.peak = peakKiB();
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
        else if (std::string(argv[i]) == "--source" && i + 1 < argc)
            mariaDb = std::string(argv[++i]) == "mariadb";
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {500, 2000, 8000};

    char pattern[] = "/tmp/qdb-rebuild-bench-XXXXXX";
    workDir = mkdtemp(pattern);
    // An ODBC configuration of its own, like the tests'.
    {
        std::ofstream ini(workDir + "/odbcinst.ini");
        ini << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER_PATH "\nSetup=" QDB_KEY_DRIVER_PATH
               "\n\n[PostgreSQL ANSI]\nDriver=" QDB_PG_DRIVER_PATH "\n\n[MariaDB Unicode]\nDriver=" QDB_MARIADB_DRIVER_PATH
               "\n";
        std::ofstream(workDir + "/odbc.ini");
        std::ofstream(workDir + "/user-odbc.ini");
    }
    setenv("ODBCSYSINI", workDir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (workDir + "/user-odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (workDir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (workDir + "/state").c_str(), 1);

    const std::string server = std::string(QDB_SOURCE_DIR "/scripts/") + (mariaDb ? "test-mariadb" : "test-postgres");
    const std::string serverState = workDir + "/server";
    if (sh(server + " start " + serverState + " >/dev/null") != 0)
        return 1;
    std::ifstream(serverState + "/port") >> serverPort;

    std::cout << "source: " << (mariaDb ? "MariaDB" : "PostgreSQL") << ", cores: "
              << std::thread::hardware_concurrency() << ", rounds: " << rounds << "\n";
    std::cout << "tables  rows | (b) catalogue s  ms/table  peak MiB | (a) rebuild s  ms/table  peak MiB"
                 " |  a/b | median a/b | (c) inserts alone s  ms/row | (d) b+inserts by hand s  of which inserts s"
                 " | (e) b+pauses s  median e/b | (f) b+statistics s  median f/b  median a/f\n";
    int status = 0;
    for (int tables : sizes) {
        const std::string database = "bench_" + std::to_string(tables);
        createSource(database, tables);
        // The fastest of the rounds of each measure; the ratios of each round's measures.
        Measure a{1e9, 0, 0, 0}, b = a, c = a, d = a, e = a, f = a;
        // a/b, e/b, f/b and a/f of each round
        std::vector<double> ratios, pauseRatios, statisticsRatios, ratiosToStatistics;
        auto keepFastest = [&](Measure& fastest, const Measure& m) {
            if (m.value < 0)
                status = 1;
            if (m.seconds < fastest.seconds)
                fastest = m;
        };
        for (int round = 0; round < rounds; ++round) {
            const std::string suffix = database + "-" + std::to_string(round) + "/";
            const Measure rb = inChild([&] { return catalogueOnly(database); });
            const Measure ra = inChild([&] {
                return static_cast<long>(wholeRebuild(database, workDir + "/key-" + suffix));
            });
            if (ra.value != 0)
                status = 1;
            const Measure rc = inChild([&] { return insertsOnly(rb.value, workDir + "/inserts-" + suffix); });
            const Measure rd = inChild([&] {
                KeyWriter writer(workDir + "/by-hand-" + suffix);
                return catalogueOnly(database, &writer);
            });
            const double pausePerRow = rd.inserts / std::max(1L, rd.value);
            const Measure re = inChild([&] { return catalogueOnly(database, nullptr, pausePerRow); });
            const Measure rf = inChild([&] { return catalogueOnly(database, nullptr, 0, true); });
            ratios.push_back(ra.seconds / rb.seconds);
            pauseRatios.push_back(re.seconds / rb.seconds);
            statisticsRatios.push_back(rf.seconds / rb.seconds);
            ratiosToStatistics.push_back(ra.seconds / rf.seconds);
            std::fprintf(stderr,
                         "  %d tables, round %d: (b) %.2f s  (a) %.2f s  a/b %.3f  (c) %.2f s  (d) %.2f s"
                         " (inserts %.2f s)  (e) %.2f s  e/b %.3f  (f) %.2f s  f/b %.3f  a/f %.3f\n",
                         tables, round + 1, rb.seconds, ra.seconds, ra.seconds / rb.seconds, rc.seconds,
                         rd.seconds, rd.inserts, re.seconds, re.seconds / rb.seconds, rf.seconds,
                         rf.seconds / rb.seconds, ra.seconds / rf.seconds);
            keepFastest(b, rb);
            keepFastest(a, ra);
            keepFastest(c, rc);
            keepFastest(d, rd);
            keepFastest(e, re);
            keepFastest(f, rf);
        }
        char line[400];
        std::snprintf(line, sizeof line,
                      "%6d %5ld | %15.2f  %8.2f  %8.1f | %13.2f  %8.2f  %8.1f | %.3f | %10.3f | %19.2f  %6.3f | %22.2f  %17.2f | %13.2f  %10.3f | %17.2f  %11.3f  %11.3f\n",
                      tables, b.value, b.seconds, 1000 * b.seconds / tables, b.peak / 1024.0,
                      a.seconds, 1000 * a.seconds / tables, a.peak / 1024.0, a.seconds / b.seconds,
                      median(ratios), c.seconds, 1000 * c.seconds / std::max(1L, b.value),
                      d.seconds, d.inserts, e.seconds, median(pauseRatios), f.seconds,
                      median(statisticsRatios), median(ratiosToStatistics));
        std::cout << line << std::flush;
    }
    sh(server + " stop " + serverState);
    if (!std::getenv("QDB_KEEP_BENCH"))
        fs::remove_all(workDir);
    return status;
}
