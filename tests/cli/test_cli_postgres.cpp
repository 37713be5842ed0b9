// The round trip an administrator's script makes, against a real PostgreSQL
// source: create, systems add, settings set, rebuild, status, remove.
#include "core/SettingsStore.h"
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qdb::test;
using testing::HasSubstr;
using testing::Not;

// Takes one system through its whole life on the command line, with a PostgreSQL database as the
// source of the keys. Every keydb call is a separate step that builds on what the earlier ones
// left in the settings and the key database, so their order matters. Setup steps use ASSERT
// because nothing after a failed one would mean anything. The rebuilt table is compared row by
// row, and status is asked both before and after remove.
TEST(CliPostgres, CreateRegisterRebuildStatusRemove) {
    auto& sandbox = TestSandbox::instance();
    const std::string database = PgServer::createDatabase("cli");
    // Only keyed tables of the schema contas may show up later: auditoria has no primary key and
    // fora lies in another schema.
    PgServer::psql(database, R"(
        CREATE SCHEMA contas;
        CREATE TABLE contas.clientes (codigo integer PRIMARY KEY, nome text);
        CREATE TABLE contas.lancamentos (ano integer, mes integer, numero integer, valor numeric,
                                         PRIMARY KEY (ano, mes, numero));
        CREATE TABLE contas.parcelas (numero integer, parcela integer, PRIMARY KEY (parcela, numero));
        CREATE TABLE contas.auditoria (quando timestamp, texto text);
        CREATE TABLE public.fora (id integer PRIMARY KEY);
    )");
    // The slash matters, since the file's path is formed below by plain concatenation.
    const std::string dir = sandbox.makeDir("chaves").string() + "/";

    auto r = keydb({"create", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(keydb({"systems", "add", "Contas a Pagar"}).status, 0);
    // The connect string through standard input, as a password would go.
    r = keydb({"settings", "set", "Contas a Pagar", "Connect", "Connect String"},
              PgServer::connectString(database) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(
        keydb({"settings", "set", "Contas a Pagar", "Connect", "Table Owner", "contas"}).status, 0);
    EXPECT_EQ(keydb({"systems"}).out, "Contas a Pagar\n");

    r = keydb({"rebuild", "Contas a Pagar"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Atualização efetuada!\n");
    EXPECT_THAT(r.err, HasSubstr("] Obtendo Primary Keys da Tabela lancamentos\n"));
    // The last field is the column's place in the key, not in the table: PRIMARY KEY (parcela,
    // numero) gives numero 2 and parcela 1.
    EXPECT_EQ(keyTableRows("CONTASAPAGARPK"),
              "clientes|codigo|1\n"
              "lancamentos|ano|1\nlancamentos|mes|2\nlancamentos|numero|3\n"
              "parcelas|numero|2\nparcelas|parcela|1\n");

    r = keydb({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Banco VADIDIZU.MDB: presente (" + dir + "VADIDIZU.MDB)"));
    EXPECT_THAT(r.out, HasSubstr("Contas a Pagar\tConnect String: sim\tPK Connect String: sim"));
    EXPECT_THAT(r.out, Not(HasSubstr("Server=")));

    r = keydb({"remove", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "VADIDIZU.MDB"));
    r = keydb({"status"});
    EXPECT_THAT(r.out, HasSubstr("Banco VADIDIZU.MDB: ausente"));
    // Removing takes back the PK Connect String that the rebuild stored, while the source's own
    // Connect String stays.
    EXPECT_THAT(r.out, HasSubstr("Contas a Pagar\tConnect String: sim\tPK Connect String: não"));
}

// A stop cancels the source's statement on the server, not only the wait for
// it: another session holds the catalogue table the key query reads, so the
// run's statement waits on the server until SQLCancel ends it. Once the
// command has ended, the server shows the statement idle or gone.
TEST(CliPostgres, AStopEndsTheSourceStatementOnTheServer) {
    auto& sandbox = TestSandbox::instance();
    const std::string database = PgServer::createDatabase("cancel");
    PgServer::psql(database, "CREATE TABLE pedidos (numero integer PRIMARY KEY);");
    const std::string dir = sandbox.makeDir("chaves-cancel").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    ASSERT_EQ(keydb({"systems", "add", "Vendas"}).status, 0);
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"},
                    PgServer::connectString(database) + "\n")
                  .status,
              0);
    const auto rows = [&](const std::string& where) {
        return PgServer::psql("postgres", "SELECT pid FROM pg_stat_activity WHERE datname = '" +
                                              database + "' AND " + where);
    };
    // Connected and listed first: a new backend may itself wait on the locked
    // catalogue while it starts, which no cancel can end.
    ChildSeams seams;
    BackgroundKeyDb rebuild({"rebuild", "Vendas"}, "cancelled", &seams, "pass.listed");
    ASSERT_EQ(seams.awaitStep(), "pass.listed") << rebuild.err();
    std::thread holder([&] {
        run("unset LD_PRELOAD; psql -X -q -h 127.0.0.1 -p " + std::to_string(PgServer::port()) +
            " -U postgres -d " + database +
            " -c 'BEGIN; LOCK TABLE pg_catalog.pg_constraint IN ACCESS EXCLUSIVE MODE; "
            "SELECT pg_sleep(600)' >/dev/null 2>&1");
    });
    const auto endHolder = [&] {
        PgServer::psql("postgres",
                       "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                           database + "' AND query LIKE 'BEGIN; LOCK TABLE%'");
        holder.join();
    };
    if (!eventually(
            [&] {
                return !rows("query LIKE 'BEGIN; LOCK TABLE%' AND wait_event = 'PgSleep'").empty();
            },
            30s)) {
        endHolder();
        FAIL() << "the other session never locked the catalogue";
    }
    const std::string waiting = "wait_event_type = 'Lock' AND state = 'active'";
    seams.goOn();
    const bool held = eventually([&] { return !rows(waiting).empty(); }, 30s);
    rebuild.signal(SIGINT);
    const auto status = rebuild.waitForEnd(30s);
    // The cancel reaches the server at once; a bound, not an expectation of speed.
    const bool ended = eventually([&] { return rows(waiting).empty(); }, 10s);
    const std::string left = rows(waiting);
    endHolder();
    ASSERT_TRUE(held) << "the run's statement never waited on the server: " << rebuild.err();
    EXPECT_EQ(status, 130) << rebuild.err();
    EXPECT_THAT(rebuild.err(), HasSubstr("interrompido (SIGINT)"));
    EXPECT_TRUE(ended) << "still running on the server (backend " << left << ")";
}
