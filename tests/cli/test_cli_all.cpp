// rebuild --all and check --all, and -q: every system each its own run, one
// summary line per system, and quiet runs that say something only when there
// is something to read, as cron and a systemd timer run them.
#include "core/SettingsStore.h"
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace qdb::test;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Fixture for runs over several systems. A test makes SQLite sources, registers them through the
// program's own commands, runs rebuild or check as a separate process and then judges status,
// output and the key tables read back. Registration order matters, because the expected summaries
// list the systems in that order.
class CliAll : public testing::Test {
protected:
    TestSandbox& sandbox = TestSandbox::instance();

    // Each test needs a key database to write to. A failed assertion here keeps the test's body
    // from running, so a broken create shows up as itself and not as a string of later failures.
    void SetUp() override {
        auto r = keydb({"create", sandbox.makeDir("keydb").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // A SQLite source of its own with a 1- and a 2-column key.
    std::string sqliteSource(const std::string& name) {
        // A file left by an earlier test would make CREATE TABLE fail, so it goes first. The
        // source yields three key rows: clientes|codigo|1, pedidos|filial|1 and pedidos|numero|2.
        // Nothing is registered yet; the caller passes the returned connect string on.
        const auto db = sandbox.root() / (name + ".db");
        fs::remove(db);
        sql(db,
            "CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT);"
            " CREATE TABLE pedidos (filial INTEGER, numero INTEGER, PRIMARY KEY (filial, numero));");
        return "DRIVER={SQLite3};Database=" + db.string();
    }

    // Returns void because ASSERT_EQ needs it. A failure ends only this helper, not the test that
    // called it; sqlite3's own message is in the output shown.
    void sql(const fs::path& db, const std::string& statements) {
        int status = 0;
        const std::string out = run(
            "sqlite3 " + shellQuote(db.string()) + " " + shellQuote(statements) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }

    // An empty connectString leaves the system registered without a Connect String, a case that
    // --all passes over. Otherwise the value travels on standard input, since the argument list
    // ends at the key's name.
    void registerSystem(const std::string& name, const std::string& connectString) {
        ASSERT_EQ(keydb({"systems", "add", name}).status, 0);
        if (connectString.empty())
            return;
        auto r = keydb({"settings", "set", name, "Connect", "Connect String"}, connectString);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The lines after the last run's output: the summary.
    static std::string lastLines(const std::string& text, int count) {
        // Walks back one newline more than count, as the first one found is the end of the last
        // line. For "a\nb\nc\n" and 2 it finds positions 5, 3 and 1 and returns "b\nc\n". With no
        // more than count lines the search runs out and the whole text is returned.
        std::size_t at = text.size();
        for (int i = 0; i <= count && at != std::string::npos && at > 0; ++i)
            at = text.rfind('\n', at - 1);
        return at == std::string::npos ? text : text.substr(at + 1);
    }
};

TEST_F(CliAll, RebuildAllRunsEverySystemInOrderAndAFailureDoesNotStopTheOthers) {
    registerSystem("Vendas", sqliteSource("vendas"));
    // The folder does not exist and NoCreat=1 keeps the driver from making a new, empty database,
    // so connecting fails. It stands between good systems to show that the later ones still run.
    registerSystem("Quebrado", "DRIVER={SQLite3};Database=/nao/existe/x.db;NoCreat=1");
    registerSystem("Sem Connect", "");
    registerSystem("Estoque", sqliteSource("estoque"));
    auto r = keydb({"rebuild", "--all"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The three lines follow each other directly, which also shows that "Sem Connect", registered
    // before Estoque, gets no summary line. One failure is enough for status 1, although two
    // systems were rebuilt.
    EXPECT_THAT(r.out, EndsWith("Vendas: atualizada\nQuebrado: falhou\nEstoque: atualizada\n"));
    EXPECT_THAT(r.err, AllOf(HasSubstr("Processando Primary Keys do sistema Vendas"),
                             HasSubstr("Processando Primary Keys do sistema Estoque")));
    EXPECT_LT(r.err.find("sistema Vendas"), r.err.find("sistema Estoque"));
    EXPECT_THAT(keyTableRows("VENDASPK"), HasSubstr("pedidos|numero|2\n"));
    EXPECT_THAT(keyTableRows("ESTOQUEPK"), HasSubstr("pedidos|numero|2\n"));

    // With the broken system gone the same command ends with 0, so the 1 above came from it and
    // not from the system without a Connect String. -j 2 must not change the summary.
    keydb({"systems", "remove", "Quebrado"});
    r = keydb({"rebuild", "--all", "-j", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("Vendas: atualizada\nEstoque: atualizada\n"));
}

TEST_F(CliAll, RebuildAllIfChangedRebuildsOnlyWhatDiffers) {
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("Estoque", sqliteSource("estoque"));
    // Both key tables have to be current first; otherwise --if-changed would have a reason to
    // rebuild Vendas too.
    ASSERT_EQ(keydb({"rebuild", "--all"}).status, 0);
    sql(sandbox.root() / "estoque.db", "CREATE TABLE notas (serie TEXT, numero INTEGER, "
                                       "PRIMARY KEY (serie, numero));");
    auto r = keydb({"rebuild", "--all", "--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The difference found is printed before the summary, with the key's columns in key order:
    // serie is 1 and numero is 2, as the row read back below confirms.
    EXPECT_THAT(r.out, AllOf(HasSubstr("só na origem: notas (serie, numero)\n"),
                             EndsWith("Vendas: já estava atualizada\nEstoque: atualizada\n")));
    EXPECT_THAT(r.err, Not(HasSubstr("sistema Vendas"))) << "a current system is not rebuilt";
    EXPECT_THAT(keyTableRows("ESTOQUEPK"), HasSubstr("notas|serie|1\n"));
}

// "Contas Pagar" and "ContasPagar" would write one key table, CONTASPAGARPK:
// neither is rebuilt, said once by name; the others still run.
TEST_F(CliAll, SystemsThatShareAKeyTableAreRefusedOnceAndTheOthersRun) {
    // The two that clash are registered with Vendas between them, so the clash has to be found
    // across the whole list and not only between neighbours.
    registerSystem("Contas Pagar", sqliteSource("contas"));
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("ContasPagar", sqliteSource("contas2"));
    for (const std::string command : {"rebuild", "check"}) {
        auto r = keydb({command, "--all"});
        // A refusal counts as a failure for rebuild (1) and as "could not be verified" for check
        // (4), the same status an unreachable source gives.
        EXPECT_EQ(r.status, command == "rebuild" ? 1 : 4) << command << r.err;
        const std::string refusal = "quibel-keydb: os sistemas Contas Pagar e ContasPagar "
                                    "gravariam a mesma tabela CONTASPAGARPK";
        EXPECT_THAT(r.err, HasSubstr(refusal)) << command;
        // The first and the last occurrence are at the same place, so there is exactly one.
        EXPECT_EQ(r.err.find(refusal), r.err.rfind(refusal)) << command << ": said once";
        const std::string refused = "recusado: a tabela CONTASPAGARPK é também de outro sistema";
        // Three systems have a Connect String, so the summary is the last three lines. Looking
        // only there keeps a refusal printed earlier in the output from satisfying the match.
        EXPECT_THAT(lastLines(r.out, 3), AllOf(HasSubstr("Contas Pagar: " + refused + "\n"),
                                               HasSubstr("ContasPagar: " + refused + "\n")))
            << command;
    }
    EXPECT_THAT(keyTableRows("VENDASPK"), HasSubstr("clientes|codigo|1\n"));
    // A refused system is left untouched in the settings as well: no PK Connect String was stored
    // for it.
    EXPECT_THAT(keydb({"settings", "get", "Contas Pagar", "Connect", "PK Connect String"}).err,
                HasSubstr("não há valor"));
}

// Grows worse step by step on the same systems: all current gives 0, a difference gives 1, a
// missing key table beside it leaves it at 1, and an unreadable source raises it to 4.
TEST_F(CliAll, CheckAllExitsWithTheWorstOfItsSystems) {
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("Estoque", sqliteSource("estoque"));
    ASSERT_EQ(keydb({"rebuild", "--all"}).status, 0);

    auto r = keydb({"check", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, AllOf(HasSubstr("VENDASPK: atualizada, 2 tabelas com chave\n"),
                             EndsWith("Vendas: atualizada\nEstoque: atualizada\n")));

    sql(sandbox.root() / "estoque.db", "CREATE TABLE notas (numero INTEGER PRIMARY KEY);");
    r = keydb({"check", "--all"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, EndsWith("Vendas: atualizada\nEstoque: difere\n"));

    // Registered after the rebuild, so NOVOPK has never been written. Its line differs from
    // "difere", but the status stays 1.
    registerSystem("Novo", sqliteSource("novo"));
    r = keydb({"check", "--all"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, EndsWith("Estoque: difere\nNovo: a tabela NOVOPK não existe\n"));

    // Vendas comes first in the order, yet its 4 must survive the milder results of the systems
    // after it. The connect string now points into a folder that does not exist, so the source
    // cannot be opened.
    fs::remove(sandbox.root() / "vendas.db");
    keydb({"settings", "set", "Vendas", "Connect", "Connect String",
           "DRIVER={SQLite3};Database=/nao/existe/x.db;NoCreat=1"});
    r = keydb({"check", "--all"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_THAT(r.out, EndsWith("Vendas: não foi possível verificar\nEstoque: difere\n"
                                "Novo: a tabela NOVOPK não existe\n"));

    r = keydb({"check", "--all", "--json"});
    EXPECT_EQ(r.status, 4) << r.err;
    // parse throws on anything before or after the JSON, so this also shows that standard output
    // holds one document and no summary lines.
    const auto objects = nlohmann::json::parse(r.out);
    // Fatal, because indexing a constant JSON array beyond its end is undefined; the lines below
    // rely on three elements.
    ASSERT_EQ(objects.size(), 3u) << r.out;
    EXPECT_EQ(objects[0]["system"], "Vendas");
    EXPECT_EQ(objects[0]["status"], "unreadable");
    EXPECT_EQ(objects[1]["status"], "differs");
    EXPECT_EQ(objects[1]["key_table"], "ESTOQUEPK");
    EXPECT_EQ(objects[1]["only_in_source"][0]["table"], "notas");
    EXPECT_EQ(objects[2]["status"], "key_table_missing");
}

// -q: nothing at all when all is well, so that cron mails nothing; what to
// read when something fails or (check) differs.
TEST_F(CliAll, QuietRunsSayNothingUnlessThereIsSomethingToRead) {
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("Estoque", sqliteSource("estoque"));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The order counts: the first two runs write VENDASPK and ESTOQUEPK, and the --if-changed and
    // check runs after them are quiet only because those tables are current. With --json too the
    // output is empty, not an empty array.
    for (const Case& c : std::vector<Case>{{{"rebuild", "Vendas", "-q"}, 0},
                                           {{"rebuild", "--all", "--quiet"}, 0},
                                           {{"rebuild", "--all", "--if-changed", "-q"}, 0},
                                           {{"rebuild", "Vendas", "--if-changed", "-q"}, 0},
                                           {{"check", "Vendas", "-q"}, 0},
                                           {{"check", "Vendas", "-q", "--json"}, 0},
                                           {{"check", "--all", "-q"}, 0},
                                           {{"check", "--all", "-q", "--json"}, 0}}) {
        const auto r = keydb(c.args);
        const std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << label << r.err;
        EXPECT_EQ(r.out, "") << label;
        EXPECT_EQ(r.err, "") << label;
    }

    sql(sandbox.root() / "estoque.db", "CREATE TABLE notas (numero INTEGER PRIMARY KEY);");
    auto r = keydb({"check", "--all", "-q"});
    EXPECT_EQ(r.status, 1);
    // Once one system differs, the summary covers all of them, the current Vendas included. A
    // difference is a result and not an error, so standard error stays empty.
    EXPECT_THAT(r.out, AllOf(HasSubstr("só na origem: notas (numero)\n"),
                             EndsWith("Vendas: atualizada\nEstoque: difere\n")));
    EXPECT_EQ(r.err, "");
    // Unlike check, a rebuild that finds a difference and repairs it has nothing left to report,
    // so the same state that made check speak is passed in silence.
    r = keydb({"rebuild", "--all", "--if-changed", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << "the difference was mended: nothing to read";

    keydb({"settings", "set", "Estoque", "Connect", "Connect String",
           "DRIVER={SQLite3};Database=/nao/existe/x.db;NoCreat=1"});
    r = keydb({"rebuild", "--all", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível conectar"));
    EXPECT_THAT(r.err, Not(HasSubstr("Processando")));
    // Compared whole: on a failure the summary is all that reaches standard output, while the
    // reason goes to standard error without the progress lines.
    EXPECT_EQ(r.out, "Vendas: atualizada\nEstoque: falhou\n");
}

// -q with a notice to give: nothing on standard error (cron would mail it on
// every run), the notice in the error log; without -q standard error has it too.
TEST_F(CliAll, QuietRunsGiveTheirNoticesToTheErrorLogOnly) {
    registerSystem("Vendas", sqliteSource("vendas"));
    // Needed before the cases: it gives check a current key table, so that status 0 can be
    // expected, and it has the data source registered, so that the copy of odbc.ini taken below is
    // one worth putting back.
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const fs::path systemIni = sandbox.systemOdbcIni();
    const fs::path userIni = sandbox.odbcDir() / "user-odbc.ini";
    const std::string registered = readFile(systemIni);
    const auto setLoginTimeout = [](const std::string& value) {
        // The inner function keeps a copy of value, because the outer parameter is gone by the
        // time a case calls it. Both steps return nothing, which ASSERT_EQ needs.
        return [value] {
            ASSERT_EQ(
                keydb({"settings", "set", "Vendas", "Connect", "Login Timeout", value}).status, 0);
        };
    };
    const auto deleteLoginTimeout = [] {
        keydb({"settings", "delete", "Vendas", "Connect", "Login Timeout"});
    };
    // A folder where the system's odbc.ini should be: no data source can be
    // written there (root may write any file), so the rebuild registers one
    // for this user.
    const auto systemIniUnwritable = [&] {
        fs::remove(systemIni);
        fs::create_directory(systemIni);
    };
    // remove_all because a directory now stands in the file's place. The user's file has to go
    // too, or the next run would still find the data source registered there.
    const auto systemIniBack = [&] {
        fs::remove_all(systemIni);
        writeFile(systemIni, registered);
        fs::remove(userIni);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        std::vector<std::string> args;
        const char* notice;
    };
    // The first two cases share one notice but reach it through different commands; the third
    // needs a rebuild, since that is what registers the data source.
    const Case cases[] = {
        {"a refused stored value",
         setLoginTimeout("abc"),
         deleteLoginTimeout,
         {"rebuild", "Vendas"},
         "o tempo de espera deve ser um inteiro de 0 a 86400"},
        {"a refused stored value",
         setLoginTimeout("abc"),
         deleteLoginTimeout,
         {"check", "Vendas"},
         "o tempo de espera deve ser um inteiro de 0 a 86400"},
        {"a per-user data source",
         systemIniUnwritable,
         systemIniBack,
         {"rebuild", "Vendas"},
         "O DSN VADIDIZU foi registrado como DSN de usuário"},
    };
    for (const Case& c : cases) {
        // Each case is arranged afresh for both ways of running, so the loud run does not depend
        // on what the quiet one left.
        for (const bool quiet : {true, false}) {
            std::vector<std::string> args = c.args;
            if (quiet)
                args.push_back("-q");
            SCOPED_TRACE(std::string(c.what) + ": " + testing::PrintToString(args));
            // Without this a notice logged by the previous run could satisfy the check on the log
            // below.
            fs::remove(sandbox.errorLog());
            c.arrange();
            const auto r = keydb(args);
            // Undone before anything is checked, so that the next run starts from a working setup
            // whatever the checks say.
            c.undo();
            // A notice is not a failure: the refused value or the per-user registration leaves the
            // status at 0 in both modes.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_THAT(readFile(sandbox.errorLog()), HasSubstr(c.notice));
            if (quiet) {
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_THAT(r.err, HasSubstr(c.notice));
            }
        }
    }
}

TEST_F(CliAll, UsageErrors) {
    registerSystem("Vendas", sqliteSource("vendas"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Vendas is registered, so what is refused is the form of the command and not an unknown
    // system. Each case must end with 2, name the offending option or argument on standard error
    // and print nothing on standard output.
    for (const Case& c : std::vector<Case>{
             {{"rebuild"}, "falta SYSTEM (ou --all)"},
             {{"check"}, "falta SYSTEM (ou --all)"},
             {{"rebuild", "Vendas", "--all"}, "SYSTEM e --all não podem ser usados juntos"},
             {{"check", "--all", "Vendas"}, "SYSTEM e --all não podem ser usados juntos"},
             {{"rebuild", "--all", "-j", "0"}, "(--jobs: \"0\")"},
             {{"check", "--all", "-j", "x"}, "(--jobs: \"x\")"},
             {{"rebuild", "--all", "--systems-at-once", "0"}, "(--systems-at-once: \"0\")"},
             {{"check", "--all", "--systems-at-once", "65"}, "(--systems-at-once: \"65\")"},
             {{"rebuild", "Vendas", "--systems-at-once", "2"},
              "--systems-at-once só vale com --all"},
         }) {
        const auto r = keydb(c.args);
        const std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << label << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err)) << label;
        EXPECT_EQ(r.out, "") << label;
    }
    // The command is well formed but has nothing to work on, hence 1 and not the 2 of a usage
    // error.
    keydb({"systems", "remove", "Vendas"});
    const auto r = keydb({"rebuild", "--all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("nenhum sistema registrado tem Connect String"));
}

// Up to K systems at once, each a run of its own: the same output, summary,
// exit status and key tables as one system after another, each system's
// output whole and in the settings' order.
TEST_F(CliAll, SystemsAtOnceGiveWhatOneAfterAnotherGives) {
    // The mix gives each kind of result at once: Vendas current, Quebrado unreachable, the two
    // Contas names refused for their shared table, Estoque differing and Novo without a key table.
    // That is why only Vendas and Estoque are rebuilt beforehand and estoque.db changes
    // afterwards.
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("Quebrado", "DRIVER={SQLite3};Database=/nao/existe/x.db;NoCreat=1");
    registerSystem("Contas Pagar", sqliteSource("contas"));
    registerSystem("Estoque", sqliteSource("estoque"));
    registerSystem("ContasPagar", sqliteSource("contas2"));
    registerSystem("Novo", sqliteSource("novo"));
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    ASSERT_EQ(keydb({"rebuild", "Estoque"}).status, 0);
    sql(sandbox.root() / "estoque.db", "CREATE TABLE notas (numero INTEGER PRIMARY KEY);");
    // The state carries over from one entry to the next: the first three checks see the
    // differences, the fourth entry rebuilds, and the last check looks at rebuilt tables.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", "--all"},
             {"check", "--all", "--json"},
             {"check", "--all", "-q", "--json", "-j", "2"},
             {"rebuild", "--all", "--if-changed"},
             {"rebuild", "--all", "-q", "--catalog-method", "per-table"},
             {"check", "--all", "-q"},
         }) {
        const std::string label = testing::PrintToString(args);
        // Both from the same key database and settings.
        const fs::path saved = sandbox.root() / "saved";
        fs::remove_all(saved);
        fs::create_directories(saved);
        fs::copy(sandbox.root() / "keydb", saved / "keydb", fs::copy_options::recursive);
        fs::copy_file(sandbox.settingsFile(), saved / "settings.ini");
        const auto one = keydb(args);
        // Read before the folder is put back, as it belongs to the first run; a rebuild may have
        // changed it.
        const std::string rows = keyTableRows("ESTOQUEPK");
        // The whole folder goes, so no file made by the first run is left for the second to find.
        fs::remove_all(sandbox.root() / "keydb");
        fs::copy(saved / "keydb", sandbox.root() / "keydb", fs::copy_options::recursive);
        // Settings are restored as well, because a rebuild can store values there. The file still
        // exists, and copy_file would fail without overwrite_existing.
        fs::copy_file(saved / "settings.ini", sandbox.settingsFile(),
                      fs::copy_options::overwrite_existing);
        auto atOnce = args;
        // Three at a time for six registered systems, so some have to wait for a place while
        // others may finish out of order.
        atOnce.insert(atOnce.end(), {"--systems-at-once", "3"});
        const auto three = keydb(atOnce);
        EXPECT_EQ(three.status, one.status) << label << three.err;
        // Compared whole, not by parts: lines of two systems mixed together or a changed order
        // would show here.
        EXPECT_EQ(three.out, one.out) << label;
        EXPECT_EQ(three.err, one.err) << label;
        EXPECT_EQ(keyTableRows("ESTOQUEPK"), rows) << label;
    }
    // On a terminal standard output and error are one: each system's lines
    // in the order it wrote them, its success after its progress.
    const auto one = keydbOnTerminal({"rebuild", "--all"}, "", "TERM=dumb");
    const auto two =
        keydbOnTerminal({"rebuild", "--all", "--systems-at-once", "2"}, "", "TERM=dumb");
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(two.out, one.out);
    // The first mention of Estoque against the last success message: were all successes printed
    // ahead of the progress, this would fail.
    EXPECT_LT(one.out.find("sistema Estoque"), one.out.rfind("Atualização efetuada!"));
}

// The systems one after another write through one connection to the key
// database; a file replaced meanwhile (create --replace, by another program)
// takes the systems after it instead of the one that went.
TEST_F(CliAll, AKeyDatabaseReplacedBetweenSystemsTakesTheSystemsAfterIt) {
    registerSystem("Vendas", sqliteSource("vendas"));
    registerSystem("Estoque", sqliteSource("estoque"));
    ChildSeams seams;
    // The command stops at the named step after the first system's key table is committed, which
    // holds a gap open between Vendas and Estoque. Without it the replacement below would race
    // with the rebuild.
    BackgroundKeyDb run({"rebuild", "--all"}, "all-replaced", &seams, "keytable.committed@1");
    ASSERT_EQ(seams.awaitStep(), "keytable.committed") << run.err();
    // A second process replaces the file while the first is held and has already written to the
    // old one.
    const auto replaced = keydb({"create", sandbox.makeDir("keydb").string(), "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    seams.goOn();
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_THAT(run.out(), EndsWith("Vendas: atualizada\nEstoque: atualizada\n"));
    // Read through a new connection, so the rows come from the file now in place: Estoque was
    // written there and not into the replaced one. VENDASPK is not looked at, since it was written
    // before the replacement.
    EXPECT_THAT(keyTableRows("ESTOQUEPK"), HasSubstr("pedidos|numero|2\n"));
}

// SIGTERM to the command reaches every system's run: each stops as a run of
// its own does, nothing is replaced, no other system is started, and the
// command ends with 143.
TEST_F(CliAll, AStopReachesEverySystemRunningAtOnce) {
    const std::vector<std::string> names{"vendas", "estoque", "novo"};
    for (const std::string& name : names)
        registerSystem(name, sqliteSource(name));
    // The key tables have to exist, so that there is something an interrupted run could wrongly
    // replace.
    ASSERT_EQ(keydb({"rebuild", "--all"}).status, 0);
    const std::string before = keyTableRows("VENDASPK") + keyTableRows("ESTOQUEPK");
    // Every source gets a new table, so a key table that was replaced despite the stop would show
    // rows for notas.
    for (const std::string& name : names)
        sql(sandbox.root() / (name + ".db"), "CREATE TABLE notas (numero INTEGER PRIMARY KEY);");

    ChildSeams seams;
    // Two at once out of three systems: vendas and estoque run while novo waits, which lets the
    // test see whether a stop still lets a new one start.
    BackgroundKeyDb run({"rebuild", "--all", "--systems-at-once", "2"}, "all-stop", &seams,
                        "pass.listed,all.passed-on");
    ASSERT_EQ(seams.awaitStep(), "pass.listed") << run.err();
    // Goes to the command's process alone; the systems' runs can learn of it only if the command
    // passes it on.
    run.signal(SIGTERM);
    // Held until the command has passed the signal on; a second run may reach the step first.
    std::string step = seams.awaitStep();
    if (step == "pass.listed")
        step = seams.awaitStep();
    ASSERT_EQ(step, "all.passed-on") << run.err();
    // The command and each run that may be held at the step go on.
    for (int held = 0; held < 3; ++held)
        seams.goOn();
    // 128 + 15, SIGTERM's number. wait() gives the same figure whether the command exits with 143
    // or is ended by the signal.
    EXPECT_EQ(run.wait(), 143) << run.err();
    EXPECT_THAT(run.err(), HasSubstr("interrompido (SIGTERM)"));
    EXPECT_THAT(run.err(), Not(HasSubstr("sistema novo")));
    EXPECT_THAT(run.out(), Not(HasSubstr("vendas:"))) << "no summary";
    EXPECT_EQ(keyTableRows("VENDASPK") + keyTableRows("ESTOQUEPK"), before);
    // Checked apart from the other two: novo never got its turn, so its table must still be the
    // one from the first rebuild, without notas.
    EXPECT_THAT(keyTableRows("NOVOPK"), Not(HasSubstr("notas")));
}

} // namespace
