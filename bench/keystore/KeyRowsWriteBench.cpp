// What writing a key table's rows costs a row: N rows through the key rows'
// writer (InsertKeyRows) into the key database file and into PostgreSQL and
// MariaDB, as a rebuild writes them (one transaction, the table just made),
// each with arrays of parameters and one row a call; beside them SQLite alone
// writing the same rows into the table the driver made (the floor); with --before-driver,
// the same into the file through another build's key database driver, so
// that the driver's change is judged beside it in the same rounds. Each
// measure in a child of its own, in turn; only the rows' writing is timed.
//
//   key_rows_write_bench [--rows N] [--rounds R] [--before-driver PATH]
//                        [--no-file] [--no-postgres] [--no-mariadb]
//       default: 100,000 rows, 5 rounds
#include "bench/support/BenchSupport.h"
#include "keydb/KeyDatabase.h"
#include "keydb/KeyRowsInsert.h"
#include "odbc/Session.h"
#include "odbc/Transaction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace qdb::bench;

namespace {

struct Options {
    int rows = 100000;
    int rounds = 5;
    std::string beforeDriver;
    bool file = true, postgres = true, mariaDb = true;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool value = i + 1 < argc;
        if (argument == "--rows" && value)
            options.rows = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--rounds" && value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--before-driver" && value)
            options.beforeDriver = fs::absolute(argv[++i]).string();
        else if (argument == "--no-file")
            options.file = false;
        else if (argument == "--no-postgres")
            options.postgres = false;
        else if (argument == "--no-mariadb")
            options.mariaDb = false;
        else {
            std::cerr
                << "usage: key_rows_write_bench [--rows N] [--rounds R] [--before-driver PATH] "
                   "[--no-file] [--no-postgres] [--no-mariadb]\n";
            std::exit(2);
        }
    }
    return options;
}

// Rows as a rebuild reads them: tables of one, two and three key columns.
qdb::KeyRows keyRows(int count) {
    qdb::KeyRows rows;
    for (int table = 0, row = 0; row < count; ++table)
        for (int column = 1; column <= 1 + table % 3 && row < count; ++column, ++row)
            rows.Add("tabela_" + std::to_string(table), "coluna_" + std::to_string(column),
                     static_cast<std::int16_t>(column));
    return rows;
}

struct Target {
    std::string connectString;
    std::vector<std::string> create; // the key table, as its key store makes it
};

// The rows' writing alone, in a child: connected, in a transaction, the
// table made; then the clock runs while the rows go. Gives the rows written.
Measure writeRows(const Target& target, const qdb::KeyRows& rows, std::size_t rowsPerCall) {
    return InChild([&]() -> long {
        // Left open: closing them is no part of the measure, and the child ends.
        auto* session = new modQODBC::Session;
        modQODBC::ODBCError error;
        if (!session->Open(target.connectString, error))
            throw std::runtime_error(error.text);
        auto* transaction = new modQODBC::Transaction(*session, error);
        if (!transaction->Begun())
            throw std::runtime_error(error.text);
        for (const std::string& statement : target.create) {
            bool moreData = false;
            modQODBC::ODBCExecDirect(session->Statement(), statement, error, moreData);
            modQODBC::ODBCCloseStmt(session->Statement(), error);
        }
        RestartClock();
        std::string failedTable;
        if (!qdb::InsertKeyRows(session->Statement(), "K", rows, error, failedTable, rowsPerCall))
            throw std::runtime_error(failedTable + ": " + error.text);
        return static_cast<long>(rows.Count());
    });
}

// The floor under the file's figures: SQLite alone, one statement prepared
// once, writing the rows into the table as the driver made it.
Measure writeRowsWithSqlite(const Target& target, const std::string& file,
                            const qdb::KeyRows& rows) {
    return InChild([&]() -> long {
        {
            modQODBC::Session session;
            modQODBC::ODBCError error;
            if (!session.Open(target.connectString, error))
                throw std::runtime_error(error.text);
            bool moreData = false;
            modQODBC::ODBCExecDirect(session.Statement(), "DROP TABLE K", error, moreData);
            for (const std::string& statement : target.create)
                if (!modQODBC::ODBCExecDirect(session.Statement(), statement, error, moreData))
                    throw std::runtime_error(error.text);
        }
        sqlite3* db = nullptr; // left open, as the child ends
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "INSERT INTO K VALUES (?, ?, ?)", -1, &insert, nullptr) !=
                SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        RestartClock();
        for (const qdb::KeyTableRow& row : rows) {
            sqlite3_bind_text(insert, 1, row.tabela.data(), static_cast<int>(row.tabela.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, row.campo.data(), static_cast<int>(row.campo.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, row.ordem);
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        return static_cast<long>(rows.Count());
    });
}

struct Figures {
    std::vector<double> seconds;
    int failures = 0;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);
    std::optional<BenchSandbox> maria;
    if (options.mariaDb) {
        maria.emplace("key-rows-bench-mariadb", BenchSandbox::Server::MariaDb);
        if (!maria->started())
            return 1;
    }
    BenchSandbox sandbox("key-rows-bench");
    if (!sandbox.started())
        return 1;
    if (!options.beforeDriver.empty())
        std::ofstream(sandbox.dir() + "/odbcinst.ini", std::ios::app)
            << "\n[Key driver before]\nDriver=" << options.beforeDriver << "\n";
    const qdb::KeyRows rows = keyRows(options.rows);

    struct Case {
        std::string name;
        Target target;
        std::size_t rowsPerCall; // 0: SQLite alone into file
        std::string file;
    };
    std::vector<Case> cases;
    auto addBoth = [&](const std::string& what, const Target& target) {
        cases.push_back({what + ", arrays of " + std::to_string(qdb::kKeyRowsPerCall), target,
                         qdb::kKeyRowsPerCall, ""});
        cases.push_back({what + ", one row a call", target, 1, ""});
    };
    if (options.file) {
        const std::string file = sandbox.dir() + "/VADIDIZU.MDB";
        if (!qdb::CreateAccessDatabase(file))
            throw std::runtime_error("cannot create " + file);
        const std::vector<std::string> create = {
            "CREATE TABLE K ( TABELA CHAR(40) NOT NULL , CAMPO  CHAR(50) NOT NULL , ORDEM  SHORT NOT NULL)",
            "CREATE INDEX TabelaIDX ON K(TABELA,ORDEM)"};
        const Target target{"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file, create};
        addBoth("file", target);
        cases.push_back({"file, SQLite alone (the floor)", target, 0, file});
        if (!options.beforeDriver.empty())
            addBoth("file, driver before", {"DRIVER={Key driver before};DBQ=" + file, create});
    }
    const std::vector<std::string> serverCreate = {
        "CREATE TABLE K (TABELA CHAR(40) NOT NULL, CAMPO CHAR(50) NOT NULL, ORDEM SMALLINT NOT NULL)",
        "CREATE INDEX K_IDX ON K (TABELA, ORDEM)"};
    const std::string createDatabase = sandbox.dir() + "/chaves.sql";
    std::ofstream(createDatabase) << "CREATE DATABASE chaves;\n";
    if (options.postgres) {
        sandbox.runSqlFile("", createDatabase);
        addBoth("PostgreSQL", {sandbox.connectString("chaves"), serverCreate});
    }
    if (options.mariaDb) {
        maria->runSqlFile("", createDatabase);
        addBoth("MariaDB", {maria->connectString("chaves"), serverCreate});
    }

    std::map<std::string, Figures> figures;
    for (int round = 0; round < options.rounds; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[(k + static_cast<std::size_t>(round)) % cases.size()];
            const Measure m = c.rowsPerCall ? writeRows(c.target, rows, c.rowsPerCall)
                                            : writeRowsWithSqlite(c.target, c.file, rows);
            Figures& f = figures[c.name];
            if (m.value != static_cast<long>(rows.Count()))
                ++f.failures;
            else
                f.seconds.push_back(m.seconds);
            std::fprintf(stderr, "  %s: %.3f s%s\n", c.name.c_str(), m.seconds,
                         m.value == static_cast<long>(rows.Count()) ? "" : "  FAILED");
        }

    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);
    std::printf(
        "%d key rows a run; cores: %u, rounds: %d, load average before %.2f, after %.2f (1 min)\n",
        options.rows, std::thread::hardware_concurrency(), options.rounds, loadBefore[0],
        loadAfter[0]);
    std::printf("%-44s %12s %12s\n", "rows written", "fastest µs/row", "median µs/row");
    int failures = 0;
    for (const Case& c : cases) {
        const Figures& f = figures[c.name];
        failures += f.failures;
        if (f.seconds.empty()) {
            std::printf("%-44s FAILED\n", c.name.c_str());
            continue;
        }
        const double perRow = 1e6 / options.rows;
        std::printf("%-44s %12.3f %12.3f%s\n", c.name.c_str(),
                    *std::min_element(f.seconds.begin(), f.seconds.end()) * perRow,
                    Median(f.seconds) * perRow, f.failures ? "  (some FAILED)" : "");
    }
    return failures ? 1 : 0;
}
