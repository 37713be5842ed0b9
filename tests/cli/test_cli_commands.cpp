// quibel-keydb run as a script runs it: its output, exit status and what it
// leaves in the settings store, the ODBC configuration and the key database.
#include "core/SettingsStore.h"
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using namespace qdb::test;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Runs quibel-keydb as a separate program and checks its exit status, its two output streams and
// what is left on disk. The fixture reads and plants settings straight through SettingsStore,
// which lets a test start from a state that no earlier command produced. Many tests follow one
// path: create a key database, register a system over a small SQLite file, rebuild, then look at
// the rows with keyTableRows or ask status and check. Tables of cases run in one sandbox, so their
// loops put back whatever a previous case changed before the next one starts.
class CliCommands : public testing::Test {
protected:
    TestSandbox& sandbox = TestSandbox::instance();
    // Declared after sandbox because its initializer calls sandbox.settingsFile(), and members are
    // initialized in the order they are declared.
    qdb::SettingsStore settings{sandbox.settingsFile()};

    std::string get(const std::string& app, const std::string& section, const std::string& key) {
        return settings.GetSetting(app, section, key, "<none>");
    }

    // A key database created by the command, its directory ending in "/".
    std::string createKeyDatabase(const std::string& name = "keydb") {
        const std::string dir = sandbox.makeDir(name).string();
        auto r = keydb({"create", dir});
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they cannot
        // stand in a function that returns a string. A failed create is recorded here and the test
        // runs on to its own checks.
        EXPECT_EQ(r.status, 0) << r.err;
        return dir + "/";
    }

    // A SQLite source with a 1-, a 2- and a 3-column key and a table without one.
    std::string sqliteSource() {
        // Meant to be called once in a test: a second call would run CREATE TABLE for tables that
        // exist and fail. A test that puts several systems on this source keeps the returned
        // string and passes it again.
        const auto db = sandbox.root() / "vendas.db";
        int status = 0;
        const std::string out = run(
            "sqlite3 " + shellQuote(db.string()) +
                " 'CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT);"
                " CREATE TABLE pedidos (filial INTEGER, numero INTEGER, PRIMARY KEY (filial, numero));"
                " CREATE TABLE itens (filial INTEGER, numero INTEGER, item INTEGER, PRIMARY KEY (filial, numero, item));"
                " CREATE TABLE log_acessos (quando TEXT);' 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        return "DRIVER={SQLite3};Database=" + db.string();
    }

    // Adding a name that is registered already succeeds too, and the new Connect String then takes
    // the place of the old one; ASourceThatListsNoTableFailsWithTheReason counts on this when it
    // registers Vazio twice.
    void registerSystem(const std::string& name, const std::string& connectString) {
        EXPECT_EQ(keydb({"systems", "add", name}).status, 0);
        // No VALUE argument follows the key, so the command takes the connect string from standard
        // input, which is keydb's second parameter.
        auto r = keydb({"settings", "set", name, "Connect", "Connect String"}, connectString);
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

// One row is one run of the command. The rows are independent of each other because none may write
// a setting; a row for a command that succeeds in storing something would break the last check of
// this test.
TEST_F(CliCommands, UsageErrorsExitWithTwoAndHelpWithZero) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stream; // where the text goes
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, 2, "err", "falta o comando: status, systems"},
        {{"settings"}, 2, "err", "settings precisa de get, set ou delete"},
        {{"settings", "list"}, 2, "err", "list"},
        {{"frobnicate"}, 2, "err", "quibel-keydb: argumento inesperado: frobnicate\n"},
        {{"status", "a", "b"}, 2, "err", "quibel-keydb: argumentos inesperados: a b\n"},
        {{"create"}, 2, "err", "quibel-keydb: falta DIR\n"},
        {{"create", "   "}, 2, "err", "Escolha o diretório destino!"},
        {{"rebuild"}, 2, "err", "falta SYSTEM (ou --all)"},
        {{"settings", "get", "Sorvane", "Connect"}, 2, "err", "quibel-keydb: falta KEY\n"},
        {{"settings", "get", "a", "b", "c", "d"}, 2, "err", "d"},
        {{"systems", "add"}, 2, "err", "quibel-keydb: falta NAME\n"},
        {{"systems", "add", "  "}, 2, "err", "vazio"},
        // An empty name is a usage error, whatever the command.
        {{"rebuild", ""}, 2, "err", "SYSTEM: o nome do sistema está vazio"},
        {{"rebuild", " ", "--if-changed"}, 2, "err", "o nome do sistema está vazio"},
        {{"check", ""}, 2, "err", "o nome do sistema está vazio"},
        {{"settings", "get", "", "Connect", "X"}, 2, "err", "o nome da aplicação está vazio"},
        {{"settings", "set", "A", " ", "X", "v"}, 2, "err", "o nome da seção está vazio"},
        {{"settings", "delete", "A", "B", ""}, 2, "err", "o nome da chave está vazio"},
        {{"remove", "--force"}, 2, "err", "--force"},
        {{"-q", "status"}, 2, "err", "-q vale só para rebuild e check"},
        {{"rebuild", "--all", "-j", "1", "-j", "2"}, 2, "err", "--jobs só pode ser dado uma vez"},
        {{"--help"}, 0, "out", "rebuild"},
        {{"create", "--help"}, 0, "out", "--replace"},
        {{"rebuild", "--help"}, 0, "out", "--nerix"},
        {{"rebuild", "--help"}, 0, "out", "-j,--jobs K"},
        {{"rebuild", "Vendas", "--jobs"},
         2,
         "err",
         "quibel-keydb: --jobs precisa de um valor (K)\n"},
        {{"-V"}, 0, "out", "quibel-keydb (Quibel Database Utilities) " QDB_PROJECT_VERSION "\n"},
        {{"remove", "--help"}, 0, "out", "--yes"},
        {{"settings", "set", "--help"}, 0, "out", "entrada padrão"},
        {{"systems", "--help"}, 0, "out", "add"},
        {{"--version"},
         0,
         "out",
         "quibel-keydb (Quibel Database Utilities) " QDB_PROJECT_VERSION "\n"},
    };
    for (const auto& c : cases) {
        auto r = keydb(c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        // Only a fragment is looked for, so the wording around it can change. For help and version
        // the text has to be on standard output, for a usage error on standard error.
        EXPECT_THAT(c.stream == "out" ? r.out : r.err, HasSubstr(c.text)) << shown;
        // One language: every usage error in Portuguese, with the prefix every message has.
        if (c.status == 2) {
            EXPECT_THAT(r.err, AllOf(testing::StartsWith("quibel-keydb: "),
                                     testing::EndsWith("\nUse --help para mais informações.\n")))
                << shown;
        }
    }
    // The settings file does not exist before the first command that writes it, so its absence
    // after the loop shows that all the rows stopped, or printed, before touching the store.
    EXPECT_FALSE(fs::exists(sandbox.settingsFile())) << "a usage error changes nothing";
}

TEST_F(CliCommands, SettingsRoundTripExactly) {
    // Blanks at both ends, an equals sign, a semicolon, a backslash and brackets: characters an
    // INI-style file could take for its own syntax. A store that failed to quote or escape them
    // would give back a shorter or a different value.
    const std::string tricky = "  a=b; c\\d [x] ação  ";
    EXPECT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Table Owner", tricky}).status, 0);
    // Read back with other letter case in application, section and key, since the three names are
    // matched without regard to case.
    auto r = keydb({"settings", "get", "VENDAS", "connect", "table owner"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tricky + "\n");
    EXPECT_EQ(get("Vendas", "Connect", "Table Owner"), tricky);

    // From standard input: one final line break is dropped, the others kept.
    EXPECT_EQ(
        keydb({"settings", "set", "Vendas", "Connect", "Table Qualifier"}, "linha 1\nlinha 2\n")
            .status,
        0);
    EXPECT_EQ(get("Vendas", "Connect", "Table Qualifier"), "linha 1\nlinha 2");

    // An empty value is a value; a deleted one is gone.
    EXPECT_EQ(keydb({"settings", "set", "Sorvane", "Settings", "MAINLeft", ""}).status, 0);
    r = keydb({"settings", "get", "Sorvane", "Settings", "MAINLeft"});
    EXPECT_EQ(r.status, 0);
    // The line break is the one the command adds after a value, as after the tricky value above;
    // what stands before it is the empty value itself.
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(keydb({"settings", "delete", "Sorvane", "Settings", "MAINLeft"}).status, 0);
    r = keydb({"settings", "get", "Sorvane", "Settings", "MAINLeft"});
    // Status 1 with nothing printed is how a script tells a missing entry from an empty one, which
    // gives status 0 and a bare line break.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(keydb({"settings", "delete", "Sorvane", "Settings", "MAINLeft"}).status, 0)
        << "deleting a missing entry is no error";
}

// A value piped in: one final LF or CRLF is taken off; empty input (a broken
// pipe, a script's unset variable) is refused and the old value kept.
TEST_F(CliCommands, SettingsSetFromStandardInputTakesOffOneLineEndAndRefusesNothing) {
    struct Case {
        std::string input;
        int status;
        std::string stored;
    };
    // One line end means one LF or one CRLF. "valor\r\n\r\n" therefore keeps its first CRLF, and
    // "valor\r" keeps its CR, which alone is no line end. "\n" stores an empty value, while no
    // input at all gives status 2 and leaves "antigo" in place.
    const Case cases[] = {
        {"valor\n", 0, "valor"},
        {"valor\r\n", 0, "valor"},
        {"valor", 0, "valor"},
        {"valor\n\n", 0, "valor\n"},
        {"valor\r\n\r\n", 0, "valor\r\n"},
        {"valor\r", 0, "valor\r"},
        {"\n", 0, ""},
        {"", 2, "antigo"},
    };
    for (const Case& c : cases) {
        // The known value goes back in before each row. Without it the refused row could not show
        // that the old value survives, and a row could pass on what the row before had stored.
        ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Table Owner", "antigo"}).status,
                  0);
        const auto r = keydb({"settings", "set", "Vendas", "Connect", "Table Owner"}, c.input);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.input) << r.err;
        EXPECT_EQ(get("Vendas", "Connect", "Table Owner"), c.stored)
            << testing::PrintToString(c.input);
        // The refusal names `settings delete`, the command for someone who did want the value
        // gone.
        if (c.status == 2) {
            EXPECT_THAT(
                r.err, AllOf(HasSubstr("entrada padrão está vazia"), HasSubstr("settings delete")));
        }
    }
}

TEST_F(CliCommands, ConnectStringsArePrintedWithTheirPasswordsMasked) {
    registerSystem("Vendas", "DRIVER={SQLite3};Database=/x.db;UID=ana;PWD=segredo-123");
    // Masking belongs to printing: the store keeps the password as given, or the system could no
    // longer connect.
    EXPECT_EQ(get("Vendas", "Connect", "Connect String"),
              "DRIVER={SQLite3};Database=/x.db;UID=ana;PWD=segredo-123");
    struct Case {
        std::string key, stored, shown;
    };
    // An empty stored field leaves in place what registerSystem wrote. In "{outro;segredo}" the
    // semicolon is part of the password, so a mask that stopped there would print the rest. In the
    // last row the brace is never closed, and everything after PWD= is masked.
    const Case cases[] = {
        {"Connect String", "", "DRIVER={SQLite3};Database=/x.db;UID=ana;PWD=****\n"},
        {"pk connect string", "DSN=VADIDIZU;DEFAULTDIR=/d/;DBQ=/d/VADIDIZU.MDB",
         "DSN=VADIDIZU;DEFAULTDIR=/d/;DBQ=/d/VADIDIZU.MDB\n"},
        {"PK Connect String", "DSN=VADIDIZU;Password={outro;segredo}",
         "DSN=VADIDIZU;Password=****\n"},
        // A braced value ends at a single "}": "}}" is one "}" inside it.
        {"Connect String", "DSN=x;PWD={se;gr}}segredo}", "DSN=x;PWD=****\n"},
        {"Connect String", "DSN=x;PWD={segredo", "DSN=x;PWD=****\n"},
    };
    for (const auto& c : cases) {
        if (!c.stored.empty())
            settings.SaveSetting("Vendas", "Connect", c.key, c.stored);
        auto r = keydb({"settings", "get", "Vendas", "Connect", c.key});
        EXPECT_EQ(r.status, 0) << c.key << r.err;
        EXPECT_EQ(r.out, c.shown) << c.key;
        // The whole of standard output is compared above; this line covers the other stream, where
        // a message might quote the value.
        EXPECT_THAT(r.err, Not(HasSubstr("segredo"))) << c.key;
    }
    // By now both connect strings hold a password in braces. status reports on them, so neither of
    // its streams may carry any part of one.
    auto r = keydb({"status"});
    EXPECT_EQ(r.status, 3) << r.err; // no key database
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("segredo")));
}

TEST_F(CliCommands, SystemsAddRemoveAndListWhatTheRebuildOffers) {
    // The blanks around the name are dropped before it is stored, as the two listings below show.
    EXPECT_EQ(keydb({"systems", "add", "  Vendas  "}).status, 0);
    EXPECT_EQ(keydb({"systems", "add", "Compras"}).status, 0);
    EXPECT_EQ(keydb({"systems", "add", "Estoque"}).status, 0);
    EXPECT_EQ(
        keydb({"settings", "set", "Vendas", "CONNECT", "Connect String", "DSN=vendas"}).status, 0);
    // Only blanks still counts as a connect string, as in the rebuild dialog.
    EXPECT_EQ(keydb({"settings", "set", "Estoque", "Connect", "Connect String", " "}).status, 0);
    // Without a flag the listing holds the systems that have a connect string, so Compras is left
    // out; --registered lists it too. Both keep the order of registration: Estoque comes after
    // Vendas, not before it as sorting would have it.
    EXPECT_EQ(keydb({"systems"}).out, "Vendas\nEstoque\n");
    EXPECT_EQ(keydb({"systems", "--registered"}).out, "Vendas\nCompras\nEstoque\n");

    auto r = keydb({"status"});
    // Tabs separate the fields, and sim or não stands for the value, so a script can split the
    // line and no connect string is shown.
    EXPECT_THAT(r.out, HasSubstr("Compras\tConnect String: não\tPK Connect String: não"));
    EXPECT_THAT(r.out, HasSubstr("Vendas\tConnect String: sim\tPK Connect String: não"));

    EXPECT_EQ(keydb({"systems", "remove", "Vendas"}).status, 0);
    EXPECT_EQ(keydb({"systems"}).out, "Estoque\n");
    EXPECT_EQ(get("Vendas", "Connect", "Connect String"), "DSN=vendas") << "its settings stay";
    r = keydb({"systems", "remove", "Ninguem"});
    // Removing a system that is not registered is an error, unlike deleting a setting that is
    // missing, which exits with 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Ninguem"));
}

TEST_F(CliCommands, StatusWithoutKeyDatabase) {
    // The whole output is compared: with nothing configured, the directory, the file and the
    // systems still get a line each. Status 3 stands for an absent key database, so a script need
    // not read the text.
    auto r = keydb({"status"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "Diretório do Banco de Primary Keys: (não configurado)\n"
                     "Banco VADIDIZU.MDB: ausente\n"
                     "Sistemas: nenhum registrado\n");
}

TEST_F(CliCommands, CreateRecordsTheDirectoryAndRefusesToOverwrite) {
    // A blank and an accented letter in the folder's name must come through the arguments, the
    // message, the stored path and the driver's request unharmed.
    const std::string dir = sandbox.makeDir("um diretório").string();
    auto r = keydb({"create", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir + "/VADIDIZU.MDB criado!\n");
    EXPECT_TRUE(fs::is_regular_file(dir + "/VADIDIZU.MDB"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "VADIDIZU.MDB")
            << entry.path() << ": the temporary file and its journal go";
    // Stored with a final slash although the argument had none. createKeyDatabase returns its
    // directory in the same form, which lets other tests compare the two directly.
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), dir + "/");
    r = keydb({"status"});
    EXPECT_THAT(r.out, HasSubstr("Diretório do Banco de Primary Keys: " + dir + "/\n"));
    EXPECT_THAT(r.out, HasSubstr("presente (" + dir + "/VADIDIZU.MDB)"));

    // A rebuilt system's "PK Connect String" names a key table that a new key
    // database, here or elsewhere, no longer holds.
    registerSystem("Vendas", "DSN=vendas");
    // Planted through the store: "DSN=vendas" names no source here that a rebuild could read, and
    // only the presence of the entry matters to what follows.
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    r = keydb({"create", dir});
    EXPECT_EQ(r.status, 1) << "the present key database is left alone";
    EXPECT_THAT(r.err, HasSubstr("Já existe! Use --replace para substituí-lo."));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "DSN=VADIDIZU");

    const std::string other = sandbox.makeDir("outro").string();
    r = keydb({"create", other});
    // Creating elsewhere needs no --replace, as nothing stands at the new path. It still moves the
    // recorded path, and with it goes the PK Connect String, since the new file holds no key table
    // for Vendas.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/VADIDIZU.MDB")) << "the old one stays where it is";
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), other + "/");
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>");

    // The create before has just cleared the entry, so it is put back; otherwise the check after
    // --replace would pass without the replacement having cleared anything.
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    r = keydb({"create", other, "--replace"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>");
}

TEST_F(CliCommands, CreateOverAnExistingFileOnlyWithReplace) {
    const std::string dir = sandbox.makeDir("antigo").string();
    // Not a key database, and named in lower case: start-up's check still finds it.
    writeFile(dir + "/vadidizu.mdb", "dados antigos");
    auto r = keydb({"create", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, AllOf(HasSubstr(dir + "/vadidizu.mdb"), HasSubstr("Já existe!"),
                             HasSubstr("--replace")));
    // A refusal must leave the bytes as they were and also record no path, or later commands would
    // take this file for the key database.
    EXPECT_EQ(readFile(dir + "/vadidizu.mdb"), "dados antigos");
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), "<none>");

    // On a file system that tells case apart, the old and the new name are two files. Were the
    // lower-case one left behind, the folder would hold two names differing only in case, which
    // status, check and rebuild refuse to choose between.
    r = keydb({"create", dir, "--replace"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/vadidizu.mdb")) << "the file found is the one replaced";
    EXPECT_TRUE(fs::is_regular_file(dir + "/VADIDIZU.MDB"));
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), dir + "/");
}

// Whatever stands at VADIDIZU.MDB is left alone without --replace, and said
// what it is; --replace puts the new file in its place, a link replaced
// itself, what it names untouched.
TEST_F(CliCommands, CreateLeavesAFifoOrALinkAloneUnlessReplacing) {
    // Lies outside the folders given to create, so what the links name can be checked separately
    // from the links themselves.
    const fs::path elsewhere = sandbox.makeDir("elsewhere");
    writeFile(elsewhere / "dados", "not ours");
    // make puts something at the path it is given, and said is the part of the refusal that
    // describes it. A FIFO with no writer blocks whoever opens it for reading in the ordinary way,
    // so a command that looked inside would hang here.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* said;
    };
    // An ASSERT that fails inside one of these functions leaves that function only; the loop goes
    // on, with the failure recorded.
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "é um FIFO"},
        {"a link to a share not mounted",
         [](const fs::path& at) { fs::create_symlink("/nao/montado/VADIDIZU.MDB", at); },
         "é um link simbólico para /nao/montado/VADIDIZU.MDB, que não leva a nada"},
        {"a link to a FIFO",
         [&](const fs::path& at) {
             ASSERT_EQ(mkfifo((elsewhere / "fila").c_str(), 0600), 0);
             fs::create_symlink(elsewhere / "fila", at);
         },
         "que é um FIFO"},
        {"a link to someone's file",
         [&](const fs::path& at) { fs::create_symlink(elsewhere / "dados", at); }, "Já existe!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder for each case, so nothing an earlier case left can stand in the way.
        const fs::path dir = sandbox.makeDir(std::string("ocupado ") + c.what);
        const fs::path at = dir / "VADIDIZU.MDB";
        c.make(at);
        // symlink_status looks at the link itself. status would follow it and report the FIFO or
        // the file at its end, or nothing for the link to the unmounted share, so a replaced link
        // could go unnoticed.
        const auto type = fs::symlink_status(at).type();
        auto r = keydb({"create", dir.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, AllOf(HasSubstr(c.said), HasSubstr("--replace")));
        EXPECT_EQ(fs::symlink_status(at).type(), type);
        EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), "<none>");

        r = keydb({"create", dir.string(), "--replace"});
        EXPECT_EQ(r.status, 0) << r.err;
        // A regular file here, together with the unchanged contents checked next, shows that the
        // link was replaced and not written through to its target.
        EXPECT_EQ(fs::symlink_status(at).type(), fs::file_type::regular);
        EXPECT_EQ(readFile(elsewhere / "dados"), "not ours");
        settings.DeleteSetting("Sorvane", "Connect", "Path VadidiZU");
    }
    // Made by the third case and checked once the loop is over: replacing a link to a FIFO must
    // not replace the FIFO.
    EXPECT_EQ(fs::symlink_status(elsewhere / "fila").type(), fs::file_type::fifo);
}

TEST_F(CliCommands, AReplacementThatCannotBeMadeKeepsTheOldKeyDatabase) {
    // Made in an ordinary folder first, because the folder of this test is one where create fails.
    // Its bytes are then copied there as the old key database.
    const std::string made = createKeyDatabase("feito");
    const std::string old = readFile(made + "VADIDIZU.MDB");
    // A folder whose name the creation request cannot carry (a blank and a quote).
    const std::string dir = sandbox.makeDir("meus \"dados\"").string();
    writeFile(dir + "/VADIDIZU.MDB", old);
    registerSystem("Vendas", "DSN=vendas");
    // The path and the PK Connect String are planted for the same reason: no run of create or
    // rebuild could have set them for this folder.
    settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", dir + "/");
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");

    auto r = keydb({"create", dir, "--replace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("não é possível criar " + dir + "/VADIDIZU.MDB"));
    // The old file has to outlive the attempt, so it may go only once a new one is ready. The PK
    // Connect String stays for the same reason: the key table it names is still there.
    EXPECT_EQ(readFile(dir + "/VADIDIZU.MDB"), old);
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "DSN=VADIDIZU");
    EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), false);
    // A default directory_iterator is the end, so distance counts the entries: 1 is the old key
    // database alone, and a forgotten temporary file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file left beside it";
}

TEST_F(CliCommands, StatusAsJsonHasStableKeysAndNoValues) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", "DSN=vendas;PWD=segredo");
    ASSERT_EQ(keydb({"systems", "add", "Compras"}).status, 0);
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    auto r = keydb({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared as text and not parsed, so key names, their order and the indentation are all part
    // of what callers may count on. Of each connect string only a true or false appears, although
    // the one of Vendas holds a password.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"key_database_dir\": \"" +
                  dir +
                  "\",\n"
                  "  \"key_database_kind\": \"file\",\n"
                  "  \"key_database_file\": \"" +
                  dir +
                  "VADIDIZU.MDB\",\n"
                  "  \"key_database_present\": true,\n"
                  "  \"key_database_state\": \"present\",\n"
                  "  \"key_database_problem\": null,\n"
                  "  \"key_database_network_file_system\": null,\n"
                  "  \"key_database_server\": null,\n"
                  "  \"systems\": [\n"
                  "    {\n      \"name\": \"Vendas\",\n      \"has_connect_string\": true,\n"
                  "      \"has_pk_connect_string\": true,\n"
                  "      \"shares_key_table_with\": []\n    },\n"
                  "    {\n      \"name\": \"Compras\",\n      \"has_connect_string\": false,\n"
                  "      \"has_pk_connect_string\": false,\n"
                  "      \"shares_key_table_with\": []\n    }\n"
                  "  ]\n}\n");
    // With the file gone the same keys remain, the file's path turning into null, and the exit
    // status changes from 0 to 3.
    fs::remove(dir + "VADIDIZU.MDB");
    r = keydb({"status", "--json"});
    EXPECT_EQ(r.status, 3);
    EXPECT_THAT(r.out, AllOf(HasSubstr("\"key_database_file\": null"),
                             HasSubstr("\"key_database_present\": false"),
                             HasSubstr("\"key_database_state\": \"absent\"")));
}

// Absent, unreachable and not a key database are told apart, each with the
// system's reason, in the text and in JSON; only absent exits with 3. A
// rebuild and a check say the same, and nothing clears the PK Connect Strings
// of a key database that could not be looked at.
TEST_F(CliCommands, StatusTellsAbsentUnreachableAndNotAKeyDatabaseApart) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const std::string file = dir + "VADIDIZU.MDB";
    // Kept to restore the file before each case, and to make the truncated one, which is a real
    // key database cut to half its length.
    const std::string good = readFile(file);
    // Taken from a real rebuild, so the test can tell afterwards whether a command kept the entry,
    // cleared it or wrote another.
    const std::string pk = get("Vendas", "Connect", "PK Connect String");
    // status and check number their results differently: for a file that is there but unusable
    // status exits with 1 and check with 4, while both give 3 for one that is absent.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* state;
        int status;
        std::string shown; // in status's line
        int checkStatus;   // check's exit status
    };
    // The stored form ends with a slash and the message shows the folder without it, hence the
    // substr that takes off the last character.
    const std::string lost = sandbox.root().string() + "/fora/";
    // The first five cases damage the file or its path, or point the setting at a folder that does
    // not exist; the last simply deletes the file. Only that one counts as absent, because there
    // the folder could be read and had no such name in it.
    const Case cases[] = {
        {"random bytes", [&] { writeFile(file, std::string(8192, '\x5a')); }, "not_a_key_database",
         1, "não é um Banco de Primary Keys: " + file + " (", 4},
        {"a truncated file", [&] { writeFile(file, good.substr(0, good.size() / 2)); },
         "not_a_key_database", 1, "malformed", 4},
        {"a folder at its path",
         [&] {
             fs::remove(file);
             fs::create_directory(file);
         },
         "not_a_key_database", 1, "é uma pasta", 4},
        {"a link to itself",
         [&] {
             fs::remove(file);
             fs::create_symlink(file, file);
         },
         "unreachable", 1, "Too many levels of symbolic links", 4},
        {"a folder that is gone",
         [&] { settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", lost); }, "unreachable",
         1,
         "a pasta " + lost.substr(0, lost.size() - 1) +
             " não pode ser lida (No such file or directory)",
         4},
        {"no file", [&] { fs::remove(file); }, "absent", 3, "ausente", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // The last case may have left a folder or a link to itself at this path, and writeFile
        // could open neither. It may also be empty, so errors are ignored. Clearing comes first,
        // then the good copy, the setting, and at last the damage.
        fs::remove_all(file, ignored);
        writeFile(file, good);
        settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", dir);
        c.make();

        auto r = keydb({"status"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.shown));
        r = keydb({"status", "--json"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.out, HasSubstr(std::string("\"key_database_state\": \"") + c.state + "\""));
        EXPECT_EQ(keydb({"check", "Vendas"}).status, c.checkStatus);

        // Comes after status and check in each round, because a rebuild on an absent key database
        // clears the PK Connect String and the others should see it as it was.
        r = keydb({"rebuild", "Vendas"});
        if (std::string(c.state) == "unreachable") {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, AllOf(HasSubstr("não é possível alcançar o Banco VADIDIZU.MDB"),
                                     HasSubstr(c.shown),
                                     HasSubstr("Nenhum PK Connect String foi apagado")));
        }
        // Only absence proves that the key table is gone. In the other states the file may come
        // back, so the entry has to survive; losing it would cut the system off from a key table
        // that still exists.
        EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"),
                  std::string(c.state) == "absent" ? "<none>" : pk);
        // The absent case clears the entry. Writing it back after each round keeps the cases
        // independent of their order.
        settings.SaveSetting("Vendas", "Connect", "PK Connect String", pk);
    }
}

// Which file is the key database is one rule, the driver's: status, check and
// rebuild take the one file whose name differs only in case, and refuse alike
// where several do.
TEST_F(CliCommands, StatusCheckAndRebuildTakeTheSameFileWhateverTheCaseOfItsName) {
    registerSystem("Vendas", sqliteSource());
    struct Case {
        std::vector<std::string> names;
        int status, check, rebuild;
        std::string said;
    };
    // In the first row the file is found, yet check exits with 3: no rebuild has filled it at that
    // point, and after the rebuild below check exits with 0. In the second row two names fit
    // equally well, so all three commands refuse.
    const Case cases[] = {
        {{"Vadidizu.mdb"}, 0, 3, 0, "presente ("},
        {{"vadidizu.mdb", "Vadidizu.mdb"},
         1,
         4,
         1,
         "diferem de VADIDIZU.MDB só em maiúsculas e minúsculas (Vadidizu.mdb, vadidizu.mdb)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        // The number of names sets the folder, caso1 and caso2, which keeps the files of one case
        // out of the other.
        const std::string dir = createKeyDatabase("caso" + std::to_string(c.names.size()));
        // The copies come before the removal below, since VADIDIZU.MDB is their source. It has to
        // go afterwards, or an exact match would settle which file to take.
        for (const std::string& name : c.names)
            fs::copy_file(dir + "VADIDIZU.MDB", dir + name);
        fs::remove(dir + "VADIDIZU.MDB");
        const auto status = keydb({"status"});
        EXPECT_EQ(status.status, c.status) << status.out;
        EXPECT_THAT(status.out, HasSubstr(c.said));
        const auto check = keydb({"check", "Vendas"});
        EXPECT_EQ(check.status, c.check) << check.err;
        const auto rebuild = keydb({"rebuild", "Vendas"});
        EXPECT_EQ(rebuild.status, c.rebuild) << rebuild.err;
        // "already" would betray a CREATE TABLE that met an existing table: a message about the
        // wrong thing when the trouble is which file to open.
        if (c.rebuild != 0)
            EXPECT_THAT(rebuild.err + check.err,
                        AllOf(HasSubstr(c.said), Not(HasSubstr("already"))));
        else
            EXPECT_EQ(keydb({"check", "Vendas"}).status, 0)
                << "the file rebuilt is the one checked";
    }
}

// A key database another program left in WAL mode is read as it is; the next
// rebuild, a writer, puts the journal back.
TEST_F(CliCommands, AKeyDatabaseInWalModeIsReadAndARebuildSwitchesItBack) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const std::string file = shellQuote(dir + "VADIDIZU.MDB");
    // Asking sqlite3 to switch prints the mode now in force, so "wal" confirms it. The mode is
    // kept in the database file and outlives this process, which is how another program's choice
    // reaches the next command.
    ASSERT_EQ(run("sqlite3 " + file + " 'PRAGMA journal_mode=WAL' 2>&1"), "wal\n");
    auto r = keydb({"status"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("VADIDIZU.MDB: presente ("));
    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run("sqlite3 " + file + " 'PRAGMA journal_mode' 2>&1"), "wal\n")
        << "readers only read";
    r = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(run("sqlite3 " + file + " 'PRAGMA journal_mode' 2>&1"), "wal\n");
}

TEST_F(CliCommands, StatusTellsSystemsThatShareAKeyTable) {
    createKeyDatabase();
    // Kept in a variable for the three systems, as sqliteSource can build its tables once.
    const std::string source = sqliteSource();
    // This name and the next give the same key table, CONTASPAGARPK, because the blank is dropped
    // and the letters are raised. A rebuild of one would overwrite the keys of the other.
    registerSystem("Contas Pagar", source);
    registerSystem("ContasPagar", source);
    registerSystem("Vendas", source);
    // Trimmed and compared without case, this is "Contas Pagar" again. It adds no third system, so
    // it must not show up among those that share the table.
    EXPECT_EQ(keydb({"systems", "add", "CONTAS PAGAR "}).status, 0); // the same system
    auto r = keydb({"status"});
    EXPECT_THAT(r.out, HasSubstr("A tabela CONTASPAGARPK é de mais de um sistema: Contas Pagar, "
                                 "ContasPagar (rebuild e check os recusam; renomeie um deles)\n"));
    // The first and the last occurrence are the same, so the line is printed once for the table
    // and not once for each system involved.
    EXPECT_EQ(r.out.find("A tabela"), r.out.rfind("A tabela")) << "said once";
    r = keydb({"status", "--json"});
    const auto json = nlohmann::json::parse(r.out);
    std::map<std::string, std::vector<std::string>> shares;
    for (const auto& system : json["systems"])
        shares[system["name"]] = system["shares_key_table_with"];
    // Each system names the others on its table and not itself, and Vendas, which has a table of
    // its own, gets an empty list and not a missing key.
    EXPECT_EQ(shares["Contas Pagar"], std::vector<std::string>{"ContasPagar"});
    EXPECT_EQ(shares["ContasPagar"], std::vector<std::string>{"Contas Pagar"});
    EXPECT_EQ(shares["Vendas"], std::vector<std::string>{});
    r = keydb({"rebuild", "ContasPagar"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("os sistemas Contas Pagar e ContasPagar gravariam a mesma tabela "
                                 "CONTASPAGARPK"));
    // A check can tell neither system's keys: refused as unreadable, as its help says.
    r = keydb({"check", "ContasPagar"});
    // Nothing goes to standard output: a list of differences would be misleading, since the rows
    // might belong to either system.
    EXPECT_EQ(r.status, 4);
    EXPECT_THAT(r.err, HasSubstr("gravariam a mesma tabela CONTASPAGARPK"));
    EXPECT_EQ(r.out, "");
    std::string help = keydb({"check", "--help"}).out; // wrapped: one space for each break
    // Keeps the first of each run of white space, and the next statement turns a line break that
    // was kept into a blank. "origem\n    ou" becomes "origem\nou" and then "origem ou", so the
    // sentence matches however the help is wrapped.
    help.erase(std::unique(help.begin(), help.end(),
                           [](char a, char b) { return std::isspace(a) && std::isspace(b); }),
               help.end());
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_THAT(help, HasSubstr("4 não foi possível ler a origem ou o Banco de Primary Keys, ou a "
                                "tabela de Primary Keys também é de outro sistema"));
}

TEST_F(CliCommands, StatusOnlyReads) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", "DSN=vendas");
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    fs::rename(dir + "VADIDIZU.MDB", dir + "fora.mdb"); // a share briefly unmounted
    // Taken after the last change the test makes itself, so a difference at the end can only come
    // from status.
    const std::string before = readFile(sandbox.settingsFile());
    auto r = keydb({"status"});
    EXPECT_EQ(r.status, 3) << r.err;
    // The entry is still reported as sim, and the warning tells what the program will do at its
    // next opening. status itself leaves that to the program, so a share that comes back in time
    // loses nothing.
    EXPECT_THAT(r.out,
                AllOf(HasSubstr("Banco VADIDIZU.MDB: ausente\n"),
                      HasSubstr("Vendas\tConnect String: sim\tPK Connect String: sim"),
                      HasSubstr("a próxima abertura do programa apaga os PK Connect Strings")));
    EXPECT_EQ(readFile(sandbox.settingsFile()), before);
}

TEST_F(CliCommands, CreateTakesARelativeDirectoryFromWhereItRuns) {
    const auto base = sandbox.makeDir("base");
    fs::create_directories(base / "dados");
    // The third argument is the folder the command runs in. The blanks around the name are dropped
    // and the final slash is taken off or kept once: the stored path is absolute and ends in one
    // slash.
    auto r = keydb({"create", "  dados/  "}, "", base);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), (base / "dados").string() + "/");
}

TEST_F(CliCommands, CreateFailureSaysWhyAndRecordsNothing) {
    // Two levels are missing. The command does not make them, and its message gives the full path
    // it tried.
    const std::string missing = (sandbox.root() / "nao-existe" / "sub").string();
    const std::string file = (sandbox.root() / "um-arquivo").string();
    writeFile(file, "não é pasta");
    struct Case {
        std::string dir, says;
    };
    // A file given with or without a final slash gets the same message, in which the slash does
    // not appear.
    const Case cases[] = {
        {missing, "quibel-keydb: não foi possível criar " + missing + "/VADIDIZU.MDB\n"},
        {file, "quibel-keydb: " + file + " não é uma pasta\n"},
        {file + "/", "quibel-keydb: " + file + " não é uma pasta\n"},
    };
    for (const auto& c : cases) {
        auto r = keydb({"create", c.dir});
        EXPECT_EQ(r.status, 1) << c.dir;
        // Compared from its beginning, so the prefix and the sentence are fixed while a reason may
        // follow them.
        EXPECT_THAT(r.err, testing::StartsWith(c.says)) << c.dir;
        EXPECT_THAT(r.out, IsEmpty()) << c.dir;
    }
    EXPECT_EQ(readFile(file), "não é pasta");
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), "<none>");
}

TEST_F(CliCommands, RemoveAsksAndWithYesRemovesEverything) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", "DSN=vendas");
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");

    // No terminal to ask on: refused, nothing changes.
    auto r = keydb({"remove"});
    // The same status as a usage error: without a terminal the question cannot be put, and the
    // message names the flag that answers it beforehand.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--yes"));
    EXPECT_TRUE(fs::exists(dir + "VADIDIZU.MDB"));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "DSN=VADIDIZU");

    r = keydb({"remove", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "VADIDIZU.MDB"));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>");
    // Removal takes away the file, the data source and the PK Connect Strings, which mean nothing
    // without the file. The system's own Connect String and the folder are settings somebody
    // entered, so they stay for the next create and rebuild.
    EXPECT_EQ(get("Vendas", "Connect", "Connect String"), "DSN=vendas");
    EXPECT_EQ(get("Sorvane", "Connect", "Path VadidiZU"), dir) << "the location stays";
    EXPECT_THAT(readFile(sandbox.systemOdbcIni()), Not(HasSubstr("[VADIDIZU]")));

    r = keydb({"remove", "-y"});
    EXPECT_EQ(r.status, 1) << "nothing left to remove";
    EXPECT_THAT(r.err, HasSubstr(dir));
}

TEST_F(CliCommands, RemoveAsksOnATerminalAndNoIsTheDefault) {
    const std::string dir = createKeyDatabase();
    // An empty line, an n and a word that is neither answer all count as no. As the file must
    // survive each of them, the three runs can share one key database.
    for (const std::string answer : {"\n", "n\n", "talvez\n"}) {
        auto r = keydbOnTerminal({"remove"}, answer);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(answer) << r.out;
        // Looked for in out, where keydbOnTerminal returns what the command wrote to its terminal.
        EXPECT_THAT(r.out, HasSubstr("Deseja realmente remover o Banco VadidiZU.MDB? [s/N]"));
        EXPECT_TRUE(fs::exists(dir + "VADIDIZU.MDB"));
    }
    // Last, because a yes deletes the file the refusals above depend on.
    auto r = keydbOnTerminal({"remove"}, "s\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(dir + "VADIDIZU.MDB"));
}

TEST_F(CliCommands, RemoveSaysSoWhenTheFileStays) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", "DSN=vendas");
    // Stands in for what a rebuild would have stored, as the source "DSN=vendas" cannot be read
    // here.
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "DSN=VADIDIZU");
    // A data source a rebuild registered, in the system file that user may not write.
    writeFile(sandbox.systemOdbcIni(),
              "[VADIDIZU]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" + dir + "VADIDIZU.MDB\n");
    // Root deletes from a read-only folder: the command runs as an ordinary user.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    auto r = keydbAsUnprivileged({"remove", "--yes"});
    // Given back before any check, so the folder is writable again whatever the result. Deleting a
    // file takes write permission on its folder, not on the file, which is why the folder is the
    // one changed.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.status, 1);
    // Nor may that user write the system's odbc.ini: the driver's reason
    // stands on its own line below the sentence.
    EXPECT_THAT(r.err, StartsWith("quibel-keydb: o DSN VADIDIZU não foi removido\n[Quibel][Key "
                                  "Database Driver] This user may not write "));
    // The second failure is reported below the first: an attempt to remove the data source that
    // fails does not stop the attempt to delete the file.
    EXPECT_THAT(r.err, HasSubstr(".\nnão foi possível apagar " + dir + "VADIDIZU.MDB"));
    EXPECT_TRUE(fs::exists(dir + "VADIDIZU.MDB"));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>")
        << "the removal still went on";
}

// A run killed while it replaces a key table leaves the file's journal: the
// next command plays it back where its user may write the folder, and
// otherwise says who must; the key table is then the one before that run.
TEST_F(CliCommands, AnUpdateCutShortIsFinishedByTheNextCommandThatMayWrite) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    // The rows of a finished rebuild, which both cases must find again once the interrupted change
    // has been undone.
    const std::string before = keyTableRows("VENDASPK");
    const std::string file = dir + "VADIDIZU.MDB";
    const auto script = sandbox.root() / "killed.py";
    // SIGKILL cannot be caught, so neither the driver nor SQLite gets a chance to roll back: the
    // DELETE stays uncommitted and its journal stays on disk beside the file.
    writeFile(script, "import os, signal, pyodbc\n"
                      // SYNC=OFF: under FULL the journal is live only once synced, at the commit.
                      "c = pyodbc.connect('DSN=VADIDIZU;SYNC=OFF', autocommit=False)\n"
                      "c.execute('DELETE FROM VENDASPK')\n"
                      "os.kill(os.getpid(), signal.SIGKILL)\n");
    struct Case {
        std::vector<std::string> args;
        int deniedStatus;
    };
    // Refusal is told with each command's own number: check uses 4 for a key database it cannot
    // read, and rebuild 1 for a run that failed.
    const Case cases[] = {{{"check", "Vendas"}, 4}, {{"rebuild", "--if-changed", "Vendas"}, 1}};
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        int status = 0;
        run("/usr/bin/python3 " + shellQuote(script.string()) + " 2>&1", &status);
        // A shell reports a process ended by a signal as 128 plus its number, and SIGKILL is 9.
        // Any other value would mean the script stopped earlier, for instance because it could not
        // connect, and left nothing to recover.
        ASSERT_EQ(status, 128 + 9) << "killed within its transaction";
        // The journal is the evidence that a change was under way. Without it the commands below
        // would have nothing to play back and would pass for the wrong reason.
        ASSERT_TRUE(fs::exists(file + "-journal"));

        // Playing the journal back writes to the file and then deletes the journal from the
        // folder, so the write bits are taken from both. They return right after the run, before
        // any check.
        fs::permissions(file, writable, fs::perm_options::remove);
        fs::permissions(dir, writable, fs::perm_options::remove);
        auto denied = keydbAsUnprivileged(c.args);
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(denied.status, c.deniedStatus) << denied.err;
        // Whole, to the reason at its end.
        EXPECT_THAT(denied.err, AllOf(HasSubstr("holds an update that was interrupted"),
                                      HasSubstr("a user who may write the folder \"" +
                                                dir.substr(0, dir.size() - 1) + "\""),
                                      HasSubstr("readonly database).\n")));

        auto r = keydb(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The DELETE is undone, rows and all. That also lets the second case start from the same
        // state, as the script runs again at the top of each round.
        EXPECT_EQ(keyTableRows("VENDASPK"), before);
    }
}

// An old key table that cannot be dropped fails the run with the DROP's own
// reason, not with the CREATE's "already exists"; the table keeps its rows.
TEST_F(CliCommands, AKeyTableThatCannotBeDroppedFailsWithTheReason) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const std::string before = keyTableRows("VENDASPK");
    // rebuild is a function because the two cases differ in how the command is run, not in its
    // arguments: as another user on a read-only file, or under a limit on file size.
    struct Case {
        const char* what;
        std::function<KeyDbResult()> rebuild;
        const char* reason;
    };
    const std::string file = dir + "VADIDIZU.MDB";
    const Case cases[] = {
        {"a file the user may only read",
         [&] {
             fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
             auto r = keydbAsUnprivileged({"rebuild", "Vendas"});
             fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
             return r;
         },
         "readonly database"},
        // The journal cannot grow past its first page: the limit is named, not
        // only SQLite's "disk I/O error".
        {"a file that cannot grow",
         [] {
             // The empty trap ignores SIGXFSZ, and an ignored signal stays ignored in the programs
             // started afterwards. Going past the limit then makes the write fail with an error
             // the command can report, where the signal would by default kill it.
             return keydbUnder("trap '' XFSZ && prlimit --fsize=4096 ", {"rebuild", "Vendas"});
         },
         "cannot grow past the file size limit of this process (ulimit -f); nothing was stored "
         "(SQLite: disk I/O error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = c.rebuild();
        EXPECT_EQ(r.status, 1);
        // "already exists" would be the complaint of a CREATE tried after the DROP had failed, and
        // would hide the cause from the reader.
        EXPECT_THAT(r.err,
                    AllOf(HasSubstr("Não foi possível criar a tabela VENDASPK no Sorvil.mdb"),
                          HasSubstr(c.reason), Not(HasSubstr("already exists"))));
        EXPECT_EQ(keyTableRows("VENDASPK"), before);
    }
}

// Under a file size limit (ulimit -f) a write that would pass it fails as a
// full disk does: the command says so and exits 1, the file stays as it was
// and no temporary is left beside it (the signal the kernel sends is ignored).
TEST_F(CliCommands, AWriteBeyondTheFileSizeLimitFailsAndLeavesTheFileAlone) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    // An odbc.ini past the limit that lacks VADIDIZU: the next rebuild rewrites it.
    std::string odbcIni = readFile(sandbox.systemOdbcIni());
    const auto section = odbcIni.find("[VADIDIZU]");
    // Confirms that the rebuild above did register the data source here; without the section there
    // would be nothing to cut out below.
    ASSERT_NE(section, std::string::npos) << odbcIni;
    const auto next = odbcIni.find("\n[", section);
    // Cuts from the section's header through the line break before the next header, so the rest
    // resumes at that "[". If the section is the last one, everything to the end goes.
    odbcIni.erase(section, next == std::string::npos ? std::string::npos : next + 1 - section);
    // Each section takes 39 to 42 bytes, so 2000 of them pass 78,000, well over the limit of 65536
    // set for this file below.
    for (int i = 0; i < 2000; ++i)
        odbcIni += "[Outra" + std::to_string(i) + "]\nDriver=SQLite3\nDatabase=/x.db\n";
    // file is what must come out of the run byte for byte the same, whether or not the command as
    // a whole succeeds.
    struct Case {
        const char* what;
        const char* limit;
        std::vector<std::string> args;
        std::string input;
        fs::path file;
        int status;
        const char* said;
    };
    // The first case expects status 0: the system's file cannot be rewritten, but the data source
    // finds a place in the user's own file, and the reason is still told. In the other two there
    // is no second place to write to, so the run fails.
    const Case cases[] = {
        // The data source then goes to the user's odbc.ini, as for a folder it may not write.
        {"odbc.ini, rewritten through its folder",
         "65536",
         {"rebuild", "Vendas"},
         "",
         sandbox.systemOdbcIni(),
         0,
         "cannot write its new version (File too large)"},
        {"a settings value",
         "8192",
         {"settings", "set", "Vendas", "Connect", "Grande"},
         std::string(100000, 'y'),
         sandbox.settingsFile(),
         1,
         "File too large"},
        {"a key database that must grow",
         "8192",
         {"rebuild", "Vendas"},
         "",
         dir + "VADIDIZU.MDB",
         1,
         "file size limit"},
    };
    writeFile(sandbox.systemOdbcIni(), odbcIni);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read inside the loop, since an earlier case may have changed other files, and the
        // comparison is about this run only.
        const std::string before = readFile(c.file);
        // No trap is given here, unlike in the test above. The kernel's signal would end a process
        // that had not arranged to ignore it, and the status would then not be the one expected.
        const auto r = keydbUnder("prlimit --fsize=" + std::string(c.limit) + " ", c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_EQ(readFile(c.file), before);
        // A new version is written under a temporary name in the same folder, so the folder of the
        // file is where one left over would be found.
        for (const auto& entry : fs::directory_iterator(c.file.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
    }
}

TEST_F(CliCommands, RebuildFillsTheKeyTableAndStoresThePKConnectString) {
    const std::string dir = createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    // Trimmed and matched without case, " vendas " finds the system. Progress and the table's name
    // then use the spelling it was registered with.
    auto r = keydb({"rebuild", " vendas "});
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard output holds the result alone; progress goes to standard error, so a script can
    // discard one and keep the other.
    EXPECT_EQ(r.out, "Atualização efetuada!\n");
    // Standard error is a file here: plain lines, the name as registered.
    EXPECT_THAT(r.err, AllOf(HasSubstr("Processando Primary Keys do sistema Vendas\n"),
                             HasSubstr("] Criando a tabela VendasPK\n"),
                             HasSubstr("] Obtendo Primary Keys da Tabela itens\n")));
    // A carriage return would be a bar redrawing its line, which is of no use in a file.
    EXPECT_THAT(r.err, Not(HasSubstr("\r")));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"),
              "DSN=VADIDIZU;DEFAULTDIR=" + dir + ";DBQ=" + dir + "VADIDIZU.MDB");
    // The fields are table, column and position in the key. The rows come back sorted by name, so
    // item, at position 3, is listed before numero, at 2. log_acessos has no key and gives no row.
    EXPECT_EQ(keyTableRows("VENDASPK"), "clientes|codigo|1\n"
                                        "itens|filial|1\nitens|item|3\nitens|numero|2\n"
                                        "pedidos|filial|1\npedidos|numero|2\n");
    EXPECT_THAT(keydb({"status"}).out,
                HasSubstr("Vendas\tConnect String: sim\tPK Connect String: sim"));
}

// --jobs, or else the system's "Catalog Connections", sets how many source
// connections read the keys: the same key table either way; a bad count is a
// usage error before anything is touched, the flag's or the stored one.
TEST_F(CliCommands, RebuildJobsComeFromTheFlagOrTheSettingAndBadCountsRunNothing) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    // The reference for all the counts that are accepted: several connections may finish their
    // tables in any order, and the key table must not show it.
    const std::string rows = "clientes|codigo|1\n"
                             "itens|filial|1\nitens|item|3\nitens|numero|2\n"
                             "pedidos|filial|1\npedidos|numero|2\n";
    struct Case {
        std::vector<std::string> args;
        std::string stored; // "Catalog Connections", "" for none
        int status;
        std::string err;
    };
    // The range is 1 to 64, so 64 runs and 65 does not. Blanks around a stored count are ignored,
    // a fraction is refused, and so is a number with too many digits for a 32-bit integer. An
    // empty flag value counts as a bad one, not as a flag left out.
    const std::vector<Case> cases = {
        {{"-j", "4"}, "", 0, ""},
        {{"--jobs", "64"}, "", 0, ""},
        {{"--jobs=2"}, "abc", 0, ""}, // the flag wins over a bad stored value
        {{}, "3", 0, ""},
        {{}, " 8 ", 0, ""},
        {{"-j", "0"}, "", 2, "(--jobs: \"0\")"},
        {{"-j", "-1"}, "", 2, "(--jobs: \"-1\")"},
        {{"--jobs", "65"}, "", 2, "(--jobs: \"65\")"},
        {{"--jobs", "quatro"}, "", 2, "(--jobs: \"quatro\")"},
        {{"--jobs", "2.5"}, "", 2, "(--jobs: \"2.5\")"},
        {{"--jobs", ""}, "", 2, "(--jobs: \"\")"},
        {{"--jobs", "99999999999"}, "", 2, "(--jobs: \"99999999999\")"},
        {{}, "0", 2, "(\"Catalog Connections\" de Vendas: \"0\")"},
        {{}, "muitas", 2, "(\"Catalog Connections\" de Vendas: \"muitas\")"},
        {{}, "100", 2, "(\"Catalog Connections\" de Vendas: \"100\")"},
    };
    for (const auto& c : cases) {
        keydb({"settings", "delete", "Vendas", "Connect", "PK Connect String"});
        keydb({"settings", "delete", "Vendas", "Connect", "Catalog Connections"});
        if (!c.stored.empty())
            keydb({"settings", "set", "Vendas", "Connect", "Catalog Connections", c.stored});
        std::vector<std::string> args = {"rebuild", "Vendas"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = keydb(args);
        const std::string label = testing::PrintToString(c.args) + " stored " + c.stored;
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, "Atualização efetuada!\n") << label;
            EXPECT_EQ(keyTableRows("VENDASPK"), rows) << label;
            continue;
        }
        // The end of the message says where the number came from, the flag or the stored setting
        // of the named system, so the user knows which one to correct.
        EXPECT_THAT(
            r.err,
            HasSubstr("o número de conexões do catálogo deve ser um inteiro de 1 a 64 " + c.err))
            << label;
        // No progress line at all means the count was checked before the source or the key table
        // was opened for work.
        EXPECT_THAT(r.err, Not(HasSubstr("Processando"))) << label;
        EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>") << label;
    }
}

TEST_F(CliCommands, CatalogMethodComesFromTheFlagOrTheSettingAndBadOnesRunNothing) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    // Taken from a rebuild with the default method. It is the reference for both methods and both
    // commands, and it also has to survive the refused runs.
    const std::string rows = keyTableRows("VENDASPK");
    struct Case {
        std::vector<std::string> args;
        std::string stored; // "Catalog Method", "" for none
        int status;
        std::string err;
    };
    // Names of methods are matched without case and, when stored, without the blanks around them.
    // "por tabela" is not one of them, so it is refused and not taken for per-table.
    const std::vector<Case> cases = {
        {{"--catalog-method", "per-table"}, "", 0, ""},
        {{"--catalog-method=DICTIONARY"}, "", 0, ""},
        {{"--catalog-method", "auto"}, "nenhum", 0, ""}, // the flag wins over a bad stored value
        {{}, " Per-Table ", 0, ""},
        {{}, "dictionary", 0, ""},
        {{"--catalog-method", "bulk"}, "", 2, "(--catalog-method: \"bulk\")"},
        {{"--catalog-method", ""}, "", 2, "(--catalog-method: \"\")"},
        {{}, "por tabela", 2, "(\"Catalog Method\" de Vendas: \"por tabela\")"},
    };
    // check reads the source's keys in the same ways, so it takes the same flag and the same
    // setting. It exits with 0 in the good rows because the rebuild above left nothing to differ.
    for (const char* command : {"rebuild", "check"})
        for (const auto& c : cases) {
            keydb({"settings", "delete", "Vendas", "Connect", "Catalog Method"});
            if (!c.stored.empty())
                keydb({"settings", "set", "Vendas", "Connect", "Catalog Method", c.stored});
            std::vector<std::string> args = {command, "Vendas"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = keydb(args);
            const std::string label =
                command + testing::PrintToString(c.args) + " stored " + c.stored;
            EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
            EXPECT_EQ(keyTableRows("VENDASPK"), rows) << label;
            if (c.status == 0)
                continue;
            EXPECT_THAT(r.err, HasSubstr("o método de catálogo deve ser auto, dictionary ou "
                                         "per-table " +
                                         c.err))
                << label;
            EXPECT_THAT(r.err, Not(HasSubstr("Processando"))) << label;
        }
}

// A SQLite virtual table whose module the source's driver lacks has no key:
// both ways of reading the keys say so and write the same key table.
TEST_F(CliCommands, AVirtualTableOfAModuleTheDriverLacksIsKeylessEitherWay) {
    createKeyDatabase();
    const auto db = sandbox.root() / "virtual.db";
    int status = 0;
    // sqlite3's shell brings the zipfile module with it, so it can create z; the failure to load
    // the module comes later, when the driver reads the file.
    const std::string made = run("sqlite3 " + shellQuote(db.string()) +
                                     " 'CREATE TABLE a (id INTEGER PRIMARY KEY);"
                                     " CREATE VIRTUAL TABLE z USING zipfile(\"x.zip\");"
                                     " CREATE TABLE b (k INT, PRIMARY KEY (k));' 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << made;
    registerSystem("Virtual", "DRIVER={SQLite3};Database=" + db.string());
    for (const std::string method : {"per-table", "dictionary", "auto"}) {
        SCOPED_TRACE(method);
        const auto r = keydb({"rebuild", "Virtual", "--catalog-method", method});
        EXPECT_EQ(r.status, 0) << r.err;
        // z adds no row and does not end the run: b, created after it, still has its key. The same
        // two rows are expected from both methods and from auto.
        EXPECT_EQ(keyTableRows("VIRTUALPK"), "a|id|1\nb|k|1\n");
    }
}

TEST_F(CliCommands, SystemNamesMatchAsTheSettingsStoreMatchesThem) {
    createKeyDatabase();
    registerSystem("Negócios", sqliteSource());
    // Ó and ó have to match as well, so folding the case of ASCII letters alone would not find
    // this system.
    auto r = keydb({"rebuild", "NEGÓCIOS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Processando Primary Keys do sistema Negócios\n"));
    // The key table's name is raised to capitals in the same way, accent included.
    EXPECT_THAT(keyTableRows("NEGÓCIOSPK"), HasSubstr("pedidos|numero|2\n"));
    EXPECT_EQ(keydb({"systems", "remove", "NEGÓCIOS"}).status, 0);
    EXPECT_THAT(keydb({"systems"}).out, IsEmpty());
}

TEST_F(CliCommands, AFolderWithSemicolonsAndBracesGivesAPKConnectStringThatConnects) {
    // A semicolon ends a value in a connect string and a closing brace ends a braced one, so this
    // name cannot be written into the string as it is.
    const std::string dir = createKeyDatabase("k;e}y{s");
    registerSystem("Vendas", sqliteSource());
    auto r = keydb({"rebuild", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Expected quoting: an opening brace in front and the "}" of the folder's name doubled, while
    // its "{" stays single. For a path ending in k;e}y{s/ this gives k;e}}y{s/, and the closing
    // brace is added in the comparison below.
    const std::string braced =
        "{" + dir.substr(0, dir.find('}')) + "}}" + dir.substr(dir.find('}') + 1);
    const std::string pk = get("Vendas", "Connect", "PK Connect String");
    EXPECT_EQ(pk, "DSN=VADIDIZU;DEFAULTDIR=" + braced + "};DBQ=" + braced + "VADIDIZU.MDB}");
    // Connecting with the stored string proves more than comparing it: the driver manager and the
    // driver both have to read the quoting the same way. The string is passed as an argument, so
    // Python needs no quoting of its own.
    writeFile(sandbox.root() / "pk.py",
              "import sys, pyodbc\n"
              "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
              "print(c.execute('SELECT COUNT(*) FROM VENDASPK').fetchone()[0])\n");
    // The source's keys have 1, 2 and 3 columns, so a complete key table holds 6 rows.
    EXPECT_EQ(run("/usr/bin/python3 " + shellQuote((sandbox.root() / "pk.py").string()) + " " +
                  shellQuote(pk) + " 2>&1"),
              "6\n");
}

TEST_F(CliCommands, RebuildOnATerminalDrawsABar) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    // A terminal that can redraw a line, whatever the one the tests run on.
    auto r = keydbOnTerminal({"rebuild", "Vendas"}, "", "TERM=xterm");
    EXPECT_EQ(r.status, 0) << r.out;
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // each state of the bar covers the last. Thirty # signs are a full bar.
    EXPECT_THAT(r.out, AllOf(HasSubstr("\r\033[K[" + std::string(30, '#') + "] 100%"),
                             HasSubstr("Atualização efetuada!")));
    EXPECT_THAT(r.out.substr(r.out.find("Atualização efetuada!")), Not(HasSubstr("[")))
        << "nothing is drawn after the final message";
}

// A table name holding escape sequences (retitle the window, clear the
// screen): the progress lines, on a terminal or not, and a failure's message
// write them out; the key table keeps the name exactly.
TEST_F(CliCommands, ControlCharactersInANameNeverReachTheTerminal) {
    createKeyDatabase();
    // An escape sequence that sets a window title and one that clears the screen, both legal
    // inside a quoted SQL name.
    const std::string name = "t\x1b]0;x\x07\x1b[2Jy";
    // Each control byte is written out as a backslash, an x and two capital hex digits. What
    // follows it is ordinary text and stays, as it does nothing without the control byte.
    const std::string shown = "t\\x1B]0;x\\x07\\x1B[2Jy";
    const auto db = sandbox.root() / "controles.db";
    int status = 0;
    const std::string created =
        run("sqlite3 " + shellQuote(db.string()) + " " +
                shellQuote("CREATE TABLE \"" + name + "\" (a INTEGER PRIMARY KEY);") + " 2>&1",
            &status);
    ASSERT_EQ(status, 0) << created;
    registerSystem("Controles", "DRIVER={SQLite3};Database=" + db.string());
    for (const std::string term : {"TERM=xterm", "TERM=dumb"}) {
        const auto r = keydbOnTerminal({"rebuild", "Controles"}, "", term);
        EXPECT_EQ(r.status, 0) << term << r.out;
        // The bar's line is cut to the terminal's 80 columns.
        EXPECT_THAT(r.out, HasSubstr("Obtendo Primary Keys da Tabela " + shown.substr(0, 10)))
            << term;
        // The two sequences are looked for and not the escape byte alone, because on xterm the bar
        // itself uses one to clear its line.
        EXPECT_THAT(r.out, AllOf(Not(HasSubstr("\x1b]")), Not(HasSubstr("\x1b[2J")))) << term;
    }
    auto r = keydb({"rebuild", "Controles"});
    EXPECT_THAT(r.err, HasSubstr("[ 10%] Obtendo Primary Keys da Tabela " + shown + "\n"));
    // Only what is printed is rewritten. Were the stored name changed, the key table would no
    // longer name the source's table.
    EXPECT_EQ(keyTableRows("CONTROLESPK"), name + "|a|1\n");

    // The key table refuses a column name over 50 characters, naming the table.
    const std::string created2 =
        run("sqlite3 " + shellQuote(db.string()) + " " +
                shellQuote("CREATE TABLE \"" + name + "2\" (" + std::string(51, 'c') +
                           " INTEGER PRIMARY KEY);") +
                " 2>&1",
            &status);
    ASSERT_EQ(status, 0) << created2;
    r = keydb({"rebuild", "Controles"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("Não foi possível obter as Primary Keys da tabela " + shown + "2"));
    // Not on a terminal, so no bar is drawn and there is no reason left for an escape byte to
    // appear.
    EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
}

// Every line printed from outside data, on standard output too: a source's
// table names in check's and rebuild --if-changed's differences, names read
// back from the key table (a NUL, bytes that are not UTF-8), the settings'
// system names in status. --json keeps them exactly.
TEST_F(CliCommands, OutsideNamesArePrintedWithTheirControlCharactersWrittenOut) {
    const std::string dir = createKeyDatabase();
    const auto db = sandbox.root() / "titulo.db";
    const auto sql = [&](const std::string& file, const std::string& statements) {
        int status = 0;
        const std::string out =
            run("sqlite3 " + shellQuote(file) + " " + shellQuote(statements) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
    };
    // base gives the first rebuild a table to store. The hostile one is added afterwards, which
    // makes it a difference that check and rebuild --if-changed have to print.
    sql(db.string(), "CREATE TABLE base (a INTEGER PRIMARY KEY);");
    registerSystem("Titulo", "DRIVER={SQLite3};Database=" + db.string());
    ASSERT_EQ(keydb({"rebuild", "Titulo"}).status, 0);
    const std::string hostile = "x\x1b]0;PWNED\x07\x1b[2J";
    sql(db.string(), "CREATE TABLE \"" + hostile + "\" (a INTEGER PRIMARY KEY);");
    // Rows no rebuild writes: a NUL inside a name, Latin-1 bytes.
    sql(dir + "VADIDIZU.MDB", "INSERT INTO TITULOPK VALUES (CAST(X'6E00756C' AS TEXT), "
                              "CAST(X'63F36469676F' AS TEXT), 1);");
    const auto json = nlohmann::json::parse(keydb({"check", "Titulo", "--json"}).out);
    EXPECT_EQ(json["only_in_source"][0]["table"], hostile);
    // The length is given because a string built from the bare literal would end at the NUL. JSON
    // carries the control characters as escapes, and parsing gives them back exactly.
    EXPECT_EQ(json["only_in_key_table"][0]["table"], std::string("n\0ul", 4));
    const std::string lines = "só na origem: x\\x1B]0;PWNED\\x07\\x1B[2J (a)\n"
                              "só em TITULOPK: n\\x00ul (c\\xF3digo)\n";
    // check has to come first. It only reports, whereas the rebuild puts the key table right and
    // would leave no differences for a check after it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"check", "Titulo"}, {"rebuild", "Titulo", "--if-changed"}}) {
        const auto r = keydb(args);
        // Differences make check exit with 1; for the rebuild they are the reason to run, and it
        // ends well.
        EXPECT_EQ(r.status, args[0] == "check" ? 1 : 0) << r.err;
        EXPECT_THAT(r.out, StartsWith(lines)) << args[0];
        EXPECT_THAT(r.out + r.err,
                    AllOf(Not(HasSubstr("\x1b")), Not(HasSubstr(std::string(1, '\0'))),
                          Not(HasSubstr("\xf3"))))
            << args[0];
    }

    // Replaces the settings file as a whole, so Titulo is no longer registered from here on. The
    // two system names are quoted and hold escapes that the store turns into real control
    // characters when it reads them.
    writeFile(sandbox.settingsFile(),
              "[Sorvane\\Connect]\nPath VadidiZU=" + dir +
                  "\n[Systems]\n\"\\x1B]0;PWNED\\x07Vendas\"\n\"Duas\\nLinhas\"\n");
    auto r = keydb({"status"});
    // A line break inside a name would otherwise split the system's line in two and could pass for
    // a line of its own.
    EXPECT_THAT(r.out, AllOf(HasSubstr("\n  \\x1B]0;PWNED\\x07Vendas\t"),
                             HasSubstr("\n  Duas\\x0ALinhas\t"), Not(HasSubstr("\x1b"))));
    r = keydb({"status", "--json"});
    const auto systems = nlohmann::json::parse(r.out)["systems"];
    ASSERT_EQ(systems.size(), 2u) << r.out;
    EXPECT_EQ(systems[0]["name"], "\x1b]0;PWNED\x07Vendas");
    EXPECT_EQ(systems[1]["name"], "Duas\nLinhas");

    // What the parser says of a word typed (or pasted) on the command line.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"status", hostile},
                                               {"rebuild", "Titulo", "-j", hostile},
                                               {"create", dir, "--replace=" + hostile}}) {
        r = keydb(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_THAT(r.err, AllOf(HasSubstr("\\x1B]0;PWNED"), Not(HasSubstr("\x1b"))))
            << testing::PrintToString(args);
    }
}

// -q before the command, as cron lines are often written, is the command's own.
TEST_F(CliCommands, QuietBeforeTheCommandIsTheCommandsOwn) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    // The rebuild comes first so that both checks find a key table that agrees with the source and
    // can exit with 0.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-q", "rebuild", "Vendas"},
                                                                  {"--quiet", "check", "Vendas"},
                                                                  {"-q", "check", "--all"}}) {
        const auto r = keydb(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.err;
        // Quiet covers both streams: a successful run prints nothing, and cron therefore has
        // nothing to mail.
        EXPECT_EQ(r.out + r.err, "") << testing::PrintToString(args);
    }
}

TEST_F(CliCommands, RebuildOnADumbTerminalWritesPlainLines) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    // A terminal that declares itself dumb and one with no TERM at all are treated alike: neither
    // can be trusted to redraw a line.
    for (const std::string env : {"TERM=dumb", "-u TERM"}) {
        auto r = keydbOnTerminal({"rebuild", "Vendas"}, "", env);
        EXPECT_EQ(r.status, 0) << env << r.out;
        EXPECT_THAT(r.out, AllOf(HasSubstr("] Criando a tabela VendasPK"),
                                 HasSubstr("Atualização efetuada!"), Not(HasSubstr("\033[")),
                                 Not(HasSubstr("#"))))
            << env;
        std::string lines = r.out;
        // Terminals turn each LF written into CR LF. Erasing that CR leaves the LF at the same
        // index, and the search goes on from there. A CR that remains was written by the command
        // itself, to redraw.
        for (auto at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at))
            lines.erase(at, 1); // the terminal's own line ends
        EXPECT_THAT(lines, Not(HasSubstr("\r"))) << env;
    }
}

TEST_F(CliCommands, RebuildRefusals) {
    auto r = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(r.status, 1);
    // Before a key database exists, the message points to the command that makes one.
    EXPECT_THAT(r.err, HasSubstr("create"));

    createKeyDatabase();
    EXPECT_EQ(keydb({"systems", "add", "Compras"}).status, 0);
    // One system is registered without a Connect String, the other is not registered at all. Both
    // get the same sentence and status 2, since the command cannot run for either name as given.
    for (const std::string name : {"Compras", "Ninguem"}) {
        r = keydb({"rebuild", name});
        EXPECT_EQ(r.status, 2) << name << ": as check says it";
        EXPECT_THAT(r.err, HasSubstr("o sistema " + name +
                                     " não está registrado ou não tem Connect String"));
        EXPECT_THAT(r.out, IsEmpty());
    }
}

// A listing that holds no table fails with why: SQLite's driver lists none of
// a file that is not a database, and its engine says so.
TEST_F(CliCommands, ASourceThatListsNoTableFailsWithTheReason) {
    createKeyDatabase();
    const auto text = sandbox.root() / "texto.db";
    writeFile(text, "não sou um banco de dados, mas um texto longo o bastante para um cabeçalho\n");
    const auto empty = sandbox.root() / "vazio.db";
    int status = 0;
    // sqlite3 writes a file only once something is stored in it, so a table is created and
    // dropped: what remains is a valid database that holds no table.
    run("sqlite3 " + shellQuote(empty.string()) + " 'CREATE TABLE x (a); DROP TABLE x;'", &status);
    ASSERT_EQ(status, 0);
    struct Case {
        fs::path file;
        const char* reason;
    };
    for (const Case& c : {Case{text, "file is not a database"},
                          Case{empty, "a origem não listou nenhuma tabela"}}) {
        SCOPED_TRACE(c.file.filename().string());
        registerSystem("Vazio", "DRIVER={SQLite3};Database=" + c.file.string());
        const auto r = keydb({"rebuild", "Vazio"});
        EXPECT_EQ(r.status, 1);
        // The sentence is the same for both sources, and the reason tells them apart: the engine's
        // own words for the text file, the command's for the empty database.
        EXPECT_THAT(r.err, AllOf(HasSubstr("Não foi possível obter as tabelas do sistema Vazio\n"),
                                 HasSubstr(c.reason)));
    }
}

TEST_F(CliCommands, RebuildFailureGoesToStandardErrorAndTheLog) {
    createKeyDatabase();
    // No driver of this name is installed, so connecting fails at once, with a password in the
    // string that must not turn up in the message or the log.
    registerSystem("Vendas", "DRIVER={Driver Que Nao Existe};PWD=segredo-123");
    // Any value will do: it stands for the result of an earlier rebuild, which a failed one may
    // not erase.
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
    auto r = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("Não foi possível conectar com o sistema Origem\n"));
    const std::string log = readFile(sandbox.errorLog());
    EXPECT_THAT(log, HasSubstr("Não foi possível conectar com o sistema Origem"));
    // The log is searched too, since it stays on disk after the command has ended and others may
    // read it.
    EXPECT_THAT(r.err + log, Not(HasSubstr("segredo")));
    // The driver manager's diagnostic comes padded with blanks: none is shown.
    EXPECT_THAT(r.err,
                AllOf(Not(HasSubstr(" \n")), Not(HasSubstr("\r")), Not(testing::EndsWith(" "))));
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "anterior");
}

TEST_F(CliCommands, UnparsableSettingsFileFailsNamingItAndStaysUntouched) {
    const std::string broken = "[Sorvane\\Connect\nPath VadidiZU=/x/\n";
    writeFile(sandbox.settingsFile(), broken);
    // Covers a command that reads and two that write. The first element spells out its type
    // because the list's element type is deduced from it; braces alone would give none.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"},
                                                 {"settings", "set", "A", "B", "C", "d"},
                                                 {"systems", "add", "X"}}) {
        auto r = keydb(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        EXPECT_THAT(r.err, HasSubstr(sandbox.settingsFile().string()));
    }
    // A command that took the unreadable file for an empty store and saved over it would lose all
    // the settings; the bytes must be the same after the two writers.
    EXPECT_EQ(readFile(sandbox.settingsFile()), broken);
}

// Output that cannot be written (a full disk, a closed descriptor) is a failure
// with a message, not a silent success; what was asked still happened.
TEST_F(CliCommands, AFailedWriteToStandardOutputExitsWithOneAndSaysSo) {
    createKeyDatabase();
    registerSystem("Vendas", "DSN=vendas");
    struct Case {
        // One string and not a list of words, because the shell has to read the redirection along
        // with it.
        std::string args;
        std::string redirect;
        std::string reason;
    };
    // /dev/full accepts being opened and fails each write with a full disk. ">&-" starts the
    // command with standard output closed, so there the descriptor itself is bad.
    const std::vector<Case> cases = {
        {"status", ">/dev/full", "No space left on device"},
        {"status --json", ">/dev/full", "No space left on device"},
        {"systems", ">/dev/full", "No space left on device"},
        {"settings get Vendas Connect 'Connect String'", ">/dev/full", "No space left on device"},
        {"--help", ">/dev/full", "No space left on device"},
        {"--version", ">/dev/full", "No space left on device"},
        {"status", ">&-", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        int status = 0;
        // Redirections work from left to right: 2>&1 first sends standard error to where run
        // reads, then standard output alone goes elsewhere. The other way round both would end in
        // /dev/full and the message would be lost.
        const std::string err =
            run("cd " + shellQuote(sandbox.root().string()) + " && " + shellQuote(QDB_KEYDB_PATH) +
                    " " + c.args + " 2>&1 " + c.redirect,
                &status);
        EXPECT_EQ(status, 1) << c.args << c.redirect << "\n" << err;
        EXPECT_EQ(err,
                  "quibel-keydb: não foi possível escrever na saída padrão\n" + c.reason + "\n")
            << c.args << c.redirect;
    }
    int status = 0;
    // The setting is stored and nothing is printed, so the full device is never written to and the
    // command succeeds.
    run(shellQuote(QDB_KEYDB_PATH) + " systems add Compras >/dev/full", &status);
    EXPECT_EQ(status, 0) << "a command that prints nothing has nothing to lose";
}

// Another program keeps the settings locked (flock settings.ini.lock sleep 45)
// once the key table is committed: the run neither hangs nor claims success.
TEST_F(CliCommands, RebuildWithTheSettingsLockedSaysTheKeyTableStandsButNotItsConnectString) {
    createKeyDatabase();
    registerSystem("Vendas", sqliteSource());
    const std::string stands = "A tabela VENDASPK foi substituída no VADIDIZU.MDB, mas não foi "
                               "possível gravar a PK Connect String do sistema Vendas\n";
    {
        // The block sets how long the lock is held: it ends before the settings are read back
        // below.
        LockHolder other(sandbox.settingsFile().string() + ".lock");
        const auto start = std::chrono::steady_clock::now();
        auto r = keydb({"rebuild", "Vendas"});
        // The command gives up after the 5 s its message mentions. The limit is three times that,
        // enough for a slow machine and still short of a hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, AllOf(HasSubstr(stands), HasSubstr("há 5 s")));
        EXPECT_THAT(readFile(sandbox.errorLog()), HasSubstr(stands));
    }
    // The run failed, yet the key table checked next is complete: it was committed before the
    // settings were tried, so the message has to tell the two apart.
    EXPECT_EQ(get("Vendas", "Connect", "PK Connect String"), "<none>");
    EXPECT_EQ(keyTableRows("VENDASPK"), "clientes|codigo|1\n"
                                        "itens|filial|1\nitens|item|3\nitens|numero|2\n"
                                        "pedidos|filial|1\npedidos|numero|2\n");

    // A stop while it waits ends the wait at once; it says what stands.
    for (const auto& [signal, exitCode] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        SCOPED_TRACE(signal);
        // A new holder in each round, released at its end, so both runs get past the key table and
        // then wait.
        LockHolder other(sandbox.settingsFile().string() + ".lock");
        const auto err = sandbox.root() / "keydb-stopped-err";
        // Signalled once it holds the lock file open: it is waiting for the lock.
        const std::string script =
            "cd " + shellQuote(sandbox.root().string()) + " && { " + shellQuote(QDB_KEYDB_PATH) +
            " rebuild Vendas </dev/null >/dev/null 2>" + shellQuote(err.string()) +
            " & p=$!; for i in $(seq 400); do ls -l /proc/$p/fd 2>/dev/null | grep -q "
            "'settings.ini.lock$' && break; sleep 0.05; done; t0=$(date +%s%N); kill -" +
            signal + " $p; wait $p; s=$?; t1=$(date +%s%N); echo $s $(( (t1 - t0) / 1000000 )); }";
        // The script looks for the lock file among the process's open files up to 400 times, 0.05
        // s apart, so for about 20 s. It then signals, waits, and prints the exit status and the
        // time between, with nanoseconds divided by 1000000 into milliseconds.
        int status = -1;
        std::istringstream out(run(script, &status));
        // Neither expected code is -1, so a script that printed nothing fails the comparison
        // below.
        int exitStatus = -1, milliseconds = -1;
        out >> exitStatus >> milliseconds;
        EXPECT_EQ(exitStatus, exitCode);
        // Well before the 5 s the wait would take: the stop ended it.
        EXPECT_LT(milliseconds, 4000);
        EXPECT_THAT(readFile(err),
                    HasSubstr(std::string("quibel-keydb: interrompido (SIG") + signal +
                              "); a tabela VENDASPK foi substituída, mas a PK Connect String não "
                              "foi gravada\n"));
    }
}

} // namespace
