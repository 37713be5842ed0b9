// The key tables on a PostgreSQL or MariaDB server, as an administrator's
// script uses them: create --server, rebuild, check, status, remove; the
// family's programs reading them as a role that may only read.
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/KeyServers.h"
#include "tests/support/MariaServer.h"
#include "tests/support/PgServer.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <future>
#include <unistd.h>

using namespace qdb::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// Runs a Python script with pyodbc (Debian's, importable by /usr/bin/python3 only).
std::string python(const std::string& script, int* status = nullptr) {
    // The number gives each script a file of its own, so a later call does not overwrite a script
    // that an interpreter may still be about to read.
    static int counter = 0;
    const auto file =
        TestSandbox::instance().root() / ("reader-" + std::to_string(counter++) + ".py");
    writeFile(file, script);
    // Standard error is folded into the returned text, so a script that fails hands its Python
    // traceback to the comparison, and the test's message shows why.
    return run("/usr/bin/python3 " + shellQuote(file.string()) + " 2>&1", status);
}

// What a family's program reads with the connect string, sorted; then, with
// tryDrop, whether it may also drop the table.
std::string readAs(const std::string& connectString, const std::string& table,
                   bool tryDrop = true) {
    // The connect string is pasted in as a JSON string, whose quotes and escapes Python reads the
    // same way; the table name goes in as it is. Sorting happens in the script, by table, then
    // field, so the expected text does not depend on the server's row order. Trailing blanks are
    // stripped from the names. With tryDrop the DROP runs under autocommit and would really stand
    // if it were allowed, so use it only with a role that must be refused.
    return python("import pyodbc, sys\n"
                  "c = pyodbc.connect(" +
                  nlohmann::json(connectString).dump() +
                  ", autocommit=True)\n"
                  "rows = c.execute('SELECT TABELA, CAMPO, ORDEM FROM " +
                  table +
                  "').fetchall()\n"
                  "for t, f, o in sorted((r[0].rstrip(), r[1].rstrip(), r[2]) for r in rows):\n"
                  "    print(f'{t}|{f}|{o}')\n" +
                  (tryDrop ? "try:\n"
                             "    c.execute('DROP TABLE " +
                                 table +
                                 "')\n"
                                 "    print('dropped')\n"
                                 "except pyodbc.Error:\n"
                                 "    print('may not drop')\n"
                           : ""));
}

// The parameter chooses the server that holds the key tables: true for PostgreSQL, false for
// MariaDB. The source whose keys are read is a PostgreSQL database in both cases. GoogleTest
// builds a new fixture for each test, so the member initializers run again before each SetUp.
class CliServer : public testing::TestWithParam<bool> {
protected:
    KeyServer server = keyServer(GetParam());
    std::string source = PgServer::createDatabase("origem");

    void SetUp() override {
        // The key of parcelas names its columns in the opposite order to the table, so a rebuild
        // that numbered them by column position would be caught: parcela must get 1 and numero 2.
        PgServer::psql(source, "CREATE TABLE clientes (codigo integer PRIMARY KEY, nome text);"
                               "CREATE TABLE parcelas (numero integer, parcela integer,"
                               "                       PRIMARY KEY (parcela, numero));");
        addSystem("Vendas", source);
    }
    // The system is added before its setting is written. An ASSERT here leaves only this helper;
    // when SetUp is the caller, GoogleTest then does not run the test body, while a test that
    // calls it directly carries on with its next line.
    static void addSystem(const std::string& system, const std::string& database) {
        ASSERT_EQ(keydb({"systems", "add", system}).status, 0);
        const auto r = keydb({"settings", "set", system, "Connect", "Connect String"},
                             PgServer::connectString(database) + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The writer's connect string carries a password, so it goes through standard input and not
    // among the arguments. The result is returned unchecked, and the caller decides what counts as
    // success.
    KeyDbResult createServer() { return keydb({"create", "--server"}, server.writer + "\n"); }
    static std::string setting(const std::string& application, const std::string& key) {
        // The text is what the command printed, line break included: a stored value compares equal
        // to value + "\n", and a setting that is absent or cleared to "".
        return keydb({"settings", "get", application, "Connect", key}).out;
    }
    // Everything a person or a log could see of the program.
    static void expectNoPassword(const KeyDbResult& r) {
        EXPECT_THAT(r.out, Not(HasSubstr(kKeyServerPassword)));
        EXPECT_THAT(r.err, Not(HasSubstr(kKeyServerPassword)));
        EXPECT_THAT(readFile(TestSandbox::instance().errorLog()),
                    Not(HasSubstr(kKeyServerPassword)));
    }
};

TEST_P(CliServer, CreateRebuildCheckStatusRemove) {
    // The reader's string has to be in place before the rebuild, which copies it into the system's
    // PK Connect String; the test below without a reader shows what is written otherwise.
    ASSERT_EQ(keydb({"settings", "set", "Sorvane", "Connect", "VadidiZU Reader Connect String"},
                    server.reader + "\n")
                  .status,
              0);
    auto r = createServer();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Banco de Primary Keys: servidor (" + server.engine + " "));
    EXPECT_THAT(r.out, HasSubstr(", " + server.database + " em 127.0.0.1) registrado!"));
    expectNoPassword(r);

    r = keydb({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    // MatchesRegex must match the whole output, so the last group takes up the remaining lines.
    // The version may hold digits and dots only: "11.4.2" passes, "11.4.2-MariaDB" does not.
    EXPECT_THAT(r.out, testing::MatchesRegex("Banco de Primary Keys: servidor \\(" + server.engine +
                                             " [0-9.]+, " + server.database +
                                             " em 127.0.0.1\\)\n(.|\n)*"));
    // Registering the server does not fill in the system's PK Connect String; the first rebuild
    // does, so it is still "não" here.
    EXPECT_THAT(r.out, HasSubstr("Vendas\tConnect String: sim\tPK Connect String: não"));
    expectNoPassword(r);

    // The three exit codes of check appear in this test: 3 while the key table does not exist, 0
    // when it agrees with the source, 1 when the source has changed since.
    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr("a tabela VENDASPK não existe no servidor (" + server.engine +
                                 ", " + server.database + " em 127.0.0.1)"));

    r = keydb({"rebuild", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Atualização efetuada!\n");
    expectNoPassword(r);
    // The family's program, as the role that may only read.
    EXPECT_EQ(setting("Vendas", "PK Connect String"), server.reader + "\n");
    // Sorted by field name, numero comes before parcela although it is second in the key, hence 2
    // before 1.
    const std::string rows = "clientes|codigo|1\nparcelas|numero|2\nparcelas|parcela|1\n";
    EXPECT_EQ(readAs(server.reader, "VENDASPK"), rows + "may not drop\n");

    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A new table with a key in the source makes the stored rows out of date, which gives check
    // something to name and --if-changed a reason to write.
    PgServer::psql(source, "CREATE TABLE notas (serie integer, numero integer,"
                           "                    PRIMARY KEY (serie, numero));");
    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("notas"));
    r = keydb({"rebuild", "--if-changed", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAs(server.reader, "VENDASPK"),
              "clientes|codigo|1\nnotas|numero|2\nnotas|serie|1\nparcelas|numero|2\n"
              "parcelas|parcela|1\nmay not drop\n");
    // Nothing has changed since the last run, so the command succeeds without printing the
    // "Atualização efetuada!" of a rebuild that did its work.
    r = keydb({"rebuild", "--if-changed", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = keydb({"rebuild", "--all", "-q"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = keydb({"check", "--all"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    r = keydb({"status", "--json"});
    EXPECT_EQ(r.status, 0);
    // Invalid JSON makes parse throw, which fails the test here. Vendas is the only system
    // registered, so it is entry 0 of the systems list below.
    const auto status = nlohmann::json::parse(r.out);
    EXPECT_EQ(status["key_database_kind"], "server");
    EXPECT_EQ(status["key_database_present"], true);
    EXPECT_EQ(status["key_database_server"]["engine"], server.engine);
    EXPECT_EQ(status["key_database_server"]["database"], server.database);
    EXPECT_EQ(status["key_database_server"]["host"], "127.0.0.1");
    EXPECT_EQ(status["systems"][0]["has_pk_connect_string"], true);
    expectNoPassword(r);

    // remove drops the registered systems' key tables only.
    if (GetParam())
        PgServer::psql(server.database, "CREATE TABLE outrapk (x integer)");
    else
        MariaServer::sql("CREATE TABLE OUTRAPK (x INT)", server.database);
    // Asked on a terminal, naming the server; "n" keeps everything.
    r = keydbOnTerminal({"remove"}, "n\n");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.out,
                HasSubstr("Deseja realmente apagar as tabelas de Primary Keys do servidor (" +
                          server.engine + " "));
    EXPECT_THAT(r.out, HasSubstr(", " + server.database + " em 127.0.0.1)? [s/N]"));
    expectNoPassword(r);
    // The refusal must leave the rows as the last rebuild wrote them. This read also proves that
    // the reader still gets in, so the failed read after the real removal can only be put down to
    // the table.
    EXPECT_EQ(readAs(server.reader, "VENDASPK"),
              "clientes|codigo|1\nnotas|numero|2\nnotas|serie|1\nparcelas|numero|2\n"
              "parcelas|parcela|1\nmay not drop\n");
    r = keydb({"remove", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    expectNoPassword(r);
    // Removal also clears the system's setting, so that its programs are not left pointing at a
    // table that is gone.
    EXPECT_EQ(setting("Vendas", "PK Connect String"), "");
    int readStatus = 0;
    python("import pyodbc\npyodbc.connect(" + nlohmann::json(server.reader).dump() +
               ").execute('SELECT * FROM VENDASPK')\n",
           &readStatus);
    EXPECT_NE(readStatus, 0) << "VENDASPK is still there";
    // This table's name ends like a key table's but belongs to no registered system. A count of 0
    // means that it is still there and empty; had it been dropped, the query would fail instead.
    EXPECT_EQ(GetParam() ? PgServer::psql(server.database, "SELECT count(*) FROM outrapk")
                         : MariaServer::sql("SELECT COUNT(*) FROM OUTRAPK", server.database),
              "0\n");
}

TEST_P(CliServer, WithoutAReaderTheProgramsGetTheWritersStringWithoutItsPassword) {
    // No reader string is set in this test, which is what makes the rebuild fall back on the
    // writer's.
    ASSERT_EQ(createServer().status, 0);
    auto r = keydb({"rebuild", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Said once, in a notice.
    const std::string notice = "os programas do sistema precisam de credenciais próprias";
    EXPECT_THAT(r.err, HasSubstr(notice));
    // The first and last occurrence being at the same place means there is just one; the check
    // above has already ruled out none at all.
    EXPECT_EQ(r.err.find(notice), r.err.rfind(notice));
    const std::string pkConnectString = setting("Vendas", "PK Connect String");
    EXPECT_THAT(pkConnectString, Not(HasSubstr(kKeyServerPassword)));
    EXPECT_THAT(pkConnectString, Not(HasSubstr("****")));
    std::string withoutPassword = server.writer;
    // "Pwd=;" counts 5 characters, so with a password of 8 the erase takes 13: the key, the
    // password and the closing semicolon. This needs a writer string that has the password
    // followed by a semicolon.
    withoutPassword.erase(withoutPassword.find("Pwd="),
                          std::string("Pwd=;").size() + std::strlen(kKeyServerPassword));
    EXPECT_EQ(pkConnectString, withoutPassword + "\n");
    // The settings file is read directly as well, so the check does not rest on what the settings
    // command chooses to print.
    EXPECT_THAT(readFile(TestSandbox::instance().settingsFile()),
                Not(HasSubstr(std::string("PK Connect String=") + server.writer)));
    expectNoPassword(r);
}

TEST_P(CliServer, APasswordIsNeverShownWhenTheServerRefuses) {
    // A database that does not exist: the driver's message echoes the connect string's parts.
    std::string wrong = server.writer;
    // Only the database name changes. The right password stays in the string, so a message that
    // echoed it would be caught.
    wrong.replace(wrong.find("Database=" + server.database),
                  std::string("Database=" + server.database).size(), "Database=naoexiste");
    auto r = keydb({"create", "--server"}, wrong + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível usar o servidor como Banco de Primary Keys"));
    expectNoPassword(r);
    // A server that was refused must not be left registered.
    EXPECT_EQ(setting("Sorvane", "VadidiZU Connect String"), "");
    // A good server is registered first, then its string is overwritten through settings set,
    // which accepts the wrong one that create turned down.
    ASSERT_EQ(createServer().status, 0);
    // The server gone since: every command says why, without the password.
    ASSERT_EQ(
        keydb({"settings", "set", "Sorvane", "Connect", "VadidiZU Connect String"}, wrong + "\n")
            .status,
        0);
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it could not supply one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"},
                                                 {"rebuild", "Vendas"},
                                                 {"check", "Vendas"},
                                                 {"remove", "--yes"}}) {
        r = keydb(args);
        EXPECT_NE(r.status, 0) << args[0];
        expectNoPassword(r);
    }
}

// create DIR afterwards makes the file the key database: the server's setting
// would otherwise keep taking the key tables while create said "criado!".
TEST_P(CliServer, CreatingAFileAfterwardsMakesTheFileTheKeyDatabase) {
    ASSERT_EQ(createServer().status, 0);
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    // Kept to compare with at the end. The drop attempt is left out, as only the rows matter here.
    const std::string onServer = readAs(server.reader, "VENDASPK", false);
    const std::string dir = TestSandbox::instance().makeDir("arquivo").string() + "/";
    auto r = keydb({"create", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(setting("Sorvane", "VadidiZU Connect String"), "");
    r = keydb({"status", "--json"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["key_database_kind"], "file");
    // The new table makes the file's rows differ from those on the server. Without it, a rebuild
    // that went to the server by mistake would leave the same rows there and pass unnoticed.
    PgServer::psql(source, "CREATE TABLE itens (pedido integer PRIMARY KEY);");
    r = keydb({"rebuild", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keyTableRows("VENDASPK"),
              "clientes|codigo|1\nitens|pedido|1\nparcelas|numero|2\nparcelas|parcela|1\n");
    EXPECT_EQ(readAs(server.reader, "VENDASPK", false), onServer) << "written on the server";
}

TEST_P(CliServer, AWriterThatMayNotCreateTablesGetsTheReason) {
    // The error must carry the server's own words too, and those differ by engine: PostgreSQL says
    // "permission denied", MariaDB that a command was denied.
    auto r = keydb({"create", "--server"}, server.powerless + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("o usuário não pode criar e apagar tabelas em " + server.database));
    EXPECT_THAT(r.err, HasSubstr(GetParam() ? "permission denied" : "denied"));
    EXPECT_EQ(setting("Sorvane", "VadidiZU Connect String"), "");
}

TEST_P(CliServer, TwoSystemsAtOnce) {
    const std::string other = PgServer::createDatabase("outra");
    PgServer::psql(other, "CREATE TABLE itens (pedido integer, item integer,"
                          "                    PRIMARY KEY (pedido, item));");
    addSystem("Compras", other);
    ASSERT_EQ(keydb({"settings", "set", "Sorvane", "Connect", "VadidiZU Reader Connect String"},
                    server.reader + "\n")
                  .status,
              0);
    ASSERT_EQ(createServer().status, 0);
    // std::launch::async starts both at once. With the default policy a call may be put off until
    // get(), and the two rebuilds could then run one after the other.
    auto vendas = std::async(std::launch::async, [] { return keydb({"rebuild", "Vendas"}); });
    auto compras = std::async(std::launch::async, [] { return keydb({"rebuild", "Compras"}); });
    const KeyDbResult v = vendas.get(), c = compras.get();
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(c.status, 0) << c.err;
    // Each table must hold its own system's rows and none of the other's.
    EXPECT_EQ(readAs(server.reader, "VENDASPK"),
              "clientes|codigo|1\nparcelas|numero|2\nparcelas|parcela|1\nmay not drop\n");
    EXPECT_EQ(readAs(server.reader, "COMPRASPK"), "itens|item|2\nitens|pedido|1\nmay not drop\n");
}

// Another program holding the table's lock, as a rebuild of it holds it:
// the rebuild waits (as the server shows) and then replaces the table.
TEST_P(CliServer, TwoRebuildsOfOneSystemWaitForEachOther) {
    ASSERT_EQ(createServer().status, 0);
    // The holder keeps its lock until this file appears, which lets the test decide when the
    // rebuild may go on.
    const auto release = TestSandbox::instance().root() / "release-lock";
    // The lock names must be the very ones the program takes, or the rebuild would not wait.
    // PostgreSQL's advisory locks are separate for each database; MariaDB's named locks are shared
    // by the whole server, so the database is part of the name. pg_advisory_lock returns no value,
    // hence SELECT 1 FROM it. The timeout of 0 makes GET_LOCK answer at once: 1 if taken, 0 if
    // not.
    const std::string take =
        GetParam() ? "SELECT 1 FROM pg_advisory_lock(hashtext('quibel-keydb:VENDASPK'))"
                   : "SELECT GET_LOCK(CONCAT('quibel-keydb:', MD5(CONCAT(DATABASE(), "
                     "'.VENDASPK'))), 0)";
    // Both kinds of lock belong to the session, so the lock lasts as long as the script's
    // connection and goes when the script ends.
    auto holder = std::async(std::launch::async, [&] {
        return python("import pyodbc, os, time\n"
                      "c = pyodbc.connect(" +
                      nlohmann::json(server.writer).dump() +
                      ", autocommit=True)\n"
                      "print(c.execute(" +
                      nlohmann::json(take).dump() +
                      ").fetchone()[0])\n"
                      "while not os.path.exists(" +
                      nlohmann::json(release.string()).dump() +
                      "):\n"
                      "    time.sleep(0.05)\n");
    });
    // What the server says, for this database only: other tests share it.
    const auto count = [&](const std::string& pgSql, const std::string& mariaSql) {
        return GetParam() ? PgServer::psql("postgres", pgSql)
                          : MariaServer::sql(mariaSql, server.database);
    };
    const std::string inDatabase =
        " AND database = (SELECT oid FROM pg_database WHERE datname = '" + server.database + "')";
    // Up to 200 pauses of 50 ms, about 10 seconds besides the queries. The count is asked for once
    // more at the end, so a failed assertion shows what the server last said.
    const auto waitFor = [&](const std::string& pgSql, const std::string& mariaSql) {
        for (int i = 0; i < 200 && count(pgSql, mariaSql) != "1\n"; ++i)
            usleep(50000);
        return count(pgSql, mariaSql);
    };
    // The lock must be seen as held before the rebuild starts, or the rebuild could take it first.
    // IS_USED_LOCK gives a connection number or NULL, which IS NOT NULL turns into 1 or 0.
    ASSERT_EQ(waitFor("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted" +
                          inDatabase,
                      "SELECT IS_USED_LOCK(CONCAT('quibel-keydb:', MD5('" + server.database +
                          ".VENDASPK'))) IS NOT NULL"),
              "1\n");
    auto rebuild = std::async(std::launch::async, [] { return keydb({"rebuild", "Vendas"}); });
    // Now the count is of sessions still waiting. On MariaDB the holder's own GET_LOCK has
    // finished, so its statement is no longer listed and only the rebuild's is counted.
    ASSERT_EQ(waitFor("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted" +
                          inDatabase,
                      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                          server.database + "' AND INFO LIKE 'SELECT GET_LOCK%'"),
              "1\n");
    // A wait of zero only asks for the state: timeout means the rebuild is still running.
    EXPECT_EQ(rebuild.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    writeFile(release, "");
    holder.get();
    const KeyDbResult r = rebuild.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keydb({"check", "Vendas"}).status, 0);
}

// The rebuild stopped once its new rows are all written but do not stand yet,
// and again once they stand, a reader reading at each: before, the previous
// whole table (on PostgreSQL, whose DROP holds the table to the commit, the
// reader waits and then reads the whole new one); after, the whole new one.
TEST_P(CliServer, AReaderPollingDuringRebuildsSeesOnlyWholeTables) {
    ASSERT_EQ(keydb({"settings", "set", "Sorvane", "Connect", "VadidiZU Reader Connect String"},
                    server.reader + "\n")
                  .status,
              0);
    ASSERT_EQ(createServer().status, 0);
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    // Rows only, without the drop attempt, so that the reader does nothing but read while the
    // replacement is under way.
    const auto read = [&] { return readAs(server.reader, "VENDASPK", false); };
    const std::string previous = read();
    ASSERT_EQ(previous, "clientes|codigo|1\nparcelas|numero|2\nparcelas|parcela|1\n");
    PgServer::psql(source, "CREATE TABLE itens (pedido integer, item integer,"
                           "                    PRIMARY KEY (pedido, item));");
    const std::string whole = "clientes|codigo|1\nitens|item|2\nitens|pedido|1\n"
                              "parcelas|numero|2\nparcelas|parcela|1\n";

    // Declared before the rebuild that is given its address, so it is destroyed after it.
    ChildSeams seams;
    // The run stops at each of the two named steps until goOn lets it continue.
    BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "reread", &seams,
                            "keytable.rows-written,keytable.committed");
    ASSERT_EQ(seams.awaitStep(), "keytable.rows-written") << rebuild.err();
    auto during = std::async(std::launch::async, read);
    if (GetParam()) {
        // What the server says of this database's sessions: the reader waits for a lock.
        const std::string waiting =
            "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) "
            "WHERE NOT l.granted AND a.datname = '" +
            server.database + "'";
        std::string count = PgServer::psql("postgres", waiting);
        // The rebuild may go on only once the reader is known to be waiting. Released sooner, it
        // could commit before the reader had begun, and the test would pass without having tried
        // the overlap.
        for (int i = 0; i < 200 && count != "1\n"; ++i) {
            usleep(50000);
            count = PgServer::psql("postgres", waiting);
        }
        ASSERT_EQ(count, "1\n") << "the reader does not wait for the replacement";
        seams.goOn();
        ASSERT_EQ(seams.awaitStep(), "keytable.committed") << rebuild.err();
        EXPECT_EQ(during.get(), whole);
    } else {
        // Here the read must finish while the rebuild is still stopped, so its result is taken
        // before goOn, the reverse of the PostgreSQL branch.
        ASSERT_EQ(during.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the reader waits for the replacement";
        EXPECT_EQ(during.get(), previous);
        seams.goOn();
        ASSERT_EQ(seams.awaitStep(), "keytable.committed") << rebuild.err();
    }
    // Read with the run still stopped after the commit, then again below once it has ended, so
    // that its last steps are shown to leave the table alone.
    EXPECT_EQ(read(), whole);
    seams.goOn();
    EXPECT_EQ(rebuild.wait(), 0) << rebuild.err();
    EXPECT_EQ(read(), whole);
}

// Killed at each step of the replacement: before it stands (the commit, or
// MariaDB's swap of names) the previous table is read, after it the whole new
// one; what a killed run left of its own is gone after the next run.
TEST_P(CliServer, AKilledRunLeavesThePreviousTableOrTheWholeNewOne) {
    ASSERT_EQ(keydb({"settings", "set", "Sorvane", "Connect", "VadidiZU Reader Connect String"},
                    server.reader + "\n")
                  .status,
              0);
    ASSERT_EQ(createServer().status, 0);
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const std::string previous = readAs(server.reader, "VENDASPK");
    PgServer::psql(source, "CREATE TABLE itens (pedido integer PRIMARY KEY);");
    // The order matters: the steps that leave the previous table come first, so each of them
    // starts from the same rows. After keytable.committed the previous table can no longer be
    // read, so that step must stay last.
    const struct {
        const char* step;
        bool stands;
    } steps[] = {
        {"keytable.begun", false}, {"keytable.dropped", false},      {"keytable.created", false},
        {"keytable.row@2", false}, {"keytable.rows-written", false}, {"keytable.committed", true},
    };
    std::string whole;
    for (const auto& at : steps) {
        SCOPED_TRACE(at.step);
        ChildSeams seams;
        BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "killed", &seams, at.step);
        ASSERT_NE(seams.awaitStep(), "") << rebuild.err();
        // SIGKILL cannot be caught, so the run has no chance to tidy up after itself. The status
        // expected is 128 + 9 = 137.
        rebuild.signal(SIGKILL);
        EXPECT_EQ(rebuild.wait(), 128 + SIGKILL);
        const std::string rows = readAs(server.reader, "VENDASPK");
        if (at.stands) {
            EXPECT_THAT(rows, HasSubstr("itens|pedido|1\n"));
            whole = rows;
        } else {
            EXPECT_EQ(rows, previous);
        }
    }
    // A run left to finish must cope with whatever the six killed ones left behind, and end with
    // the same rows as the one killed after its commit.
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    EXPECT_EQ(readAs(server.reader, "VENDASPK"), whole);
    const std::string tables =
        GetParam() ? PgServer::psql(server.database, "SELECT upper(tablename) FROM pg_tables "
                                                     "WHERE schemaname = 'public'")
                   : MariaServer::sql("SHOW TABLES", server.database);
    // PostgreSQL folds unquoted names to lower case, so the query raises them to compare alike on
    // both engines. A leftover working table would add a line.
    EXPECT_EQ(tables, "VENDASPK\n") << "nothing of a killed run left";
}

// A MariaDB writer whose connect string asks for latin1 still stores the
// names as UTF-8 (through latin1 they were stored encoded twice, and read
// back through it as if right), and the programs read them so.
// What only MariaDB's driver has: its connect string's CHARSET.
class CliMariaDbServer : public CliServer {};

TEST_P(CliMariaDbServer, NamesAreStoredAsUtf8WhateverTheWritersCharacterSet) {
    PgServer::psql(source, "CREATE TABLE \"ação\" (\"código\" integer PRIMARY KEY)");
    // Changed before createServer, which sends this string to the program.
    server.writer += ";CHARSET=latin1";
    ASSERT_EQ(createServer().status, 0);
    auto r = keydb({"rebuild", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    // HEX shows the stored bytes whatever the connection's character set. In UTF-8 ç is C3A7 and ã
    // is C3A3; encoded twice, ç would read C383C2A7. The filter leaves out the two tables made by
    // SetUp, so one row remains.
    EXPECT_EQ(MariaServer::sql("SELECT HEX(TABELA), HEX(CAMPO) FROM VENDASPK WHERE ORDEM = 1 "
                               "AND TABELA NOT IN ('clientes', 'parcelas')",
                               server.database),
              "61C3A7C3A36F\t63C3B36469676F\n"); // ação, código
    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(readAs(server.reader, "VENDASPK", false), HasSubstr("ação|código|1\n"));
}

// The name replaces the parameter's index in the test's name, as in
// Engines/CliServer.TwoSystemsAtOnce/MariaDB.
INSTANTIATE_TEST_SUITE_P(Engines, CliServer, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PostgreSQL" : "MariaDB";
                         });

// The derived fixture is a suite of its own and needs its own instantiation. It runs only the
// tests written for it, with false, since they call MariaServer directly.
INSTANTIATE_TEST_SUITE_P(Engines, CliMariaDbServer, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "MariaDB"; });

} // namespace
