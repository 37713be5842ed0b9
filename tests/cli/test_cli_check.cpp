// quibel-keydb check and rebuild --if-changed against real SQLite and
// PostgreSQL sources: each kind of difference, what the check leaves alone
// (everything), and its exit statuses.
#include "core/SettingsStore.h"
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using namespace qdb::test;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The engine a CliCheck test runs against. The suite is instantiated for both values, newSource()
// and change() branch on it, and each Drift carries SQL for both, so one set of expected lines has
// to hold for two engines.
enum class Source { Sqlite, Postgres };
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Source. Without it a parameter would show in test output as a bare value instead of the engine's
// name.
void PrintTo(Source source, std::ostream* out) {
    *out << (source == Source::Postgres ? "PostgreSQL" : "SQLite");
}

// A change made to the source after a rebuild, in each source's SQL, and what
// the check prints for it (the summary line last).
struct Drift {
    // Traced on failure, and also matched as text: JsonGivesEveryKindInOneObject leaves out the
    // entry named "the key order changed", so renaming that entry changes what the test applies.
    const char* name;
    const char* sqlite;
    // Empty means no drift. EachKindOfDifference takes the expected exit status from this field
    // for both engines, so an entry leaves both SQL fields empty or neither.
    const char* postgres;
    // Compared with the whole of standard output, so wording, singular and plural, and the final
    // line break all count.
    const char* lines;
};

// The order matters: IfChangedRebuildsOnlyOnDrift takes the added table as kDrifts[1]. The
// expected lines start from the schema in newSource(), where clientes and pedidos have keys and
// log_acessos has none, hence "2 tabelas com chave" when nothing changed.
const Drift kDrifts[] = {
    {"nothing changed", "", "", "VENDASPK: atualizada, 2 tabelas com chave\n"},
    {"a table added",
     "CREATE TABLE notas (serie TEXT, numero INTEGER, PRIMARY KEY (serie, numero));",
     "CREATE TABLE notas (serie text, numero integer, PRIMARY KEY (serie, numero));",
     "só na origem: notas (serie, numero)\n"
     "VENDASPK: 1 tabela só na origem, 0 tabelas só em VENDASPK, 0 chaves alteradas\n"},
    {"a table dropped", "DROP TABLE clientes;", "DROP TABLE clientes;",
     "só em VENDASPK: clientes (codigo)\n"
     "VENDASPK: 0 tabelas só na origem, 1 tabela só em VENDASPK, 0 chaves alteradas\n"},
    // SQLite cannot alter a key: the table is made again.
    {"a key column added",
     "DROP TABLE pedidos; CREATE TABLE pedidos (filial INTEGER, numero INTEGER, serie INTEGER, "
     "PRIMARY KEY (filial, numero, serie));",
     "ALTER TABLE pedidos ADD COLUMN serie integer NOT NULL DEFAULT 1, DROP CONSTRAINT pedidos_pkey, "
     "ADD PRIMARY KEY (filial, numero, serie);",
     "chave alterada: pedidos (filial, numero → filial, numero, serie)\n"
     "VENDASPK: 0 tabelas só na origem, 0 tabelas só em VENDASPK, 1 chave alterada\n"},
    // SQLite's driver numbers a key's columns in table order; the rebuild's key
    // order rules put them in key order, and so does the check.
    {"the key order changed",
     "DROP TABLE pedidos; CREATE TABLE pedidos (filial INTEGER, numero INTEGER, PRIMARY KEY (numero, filial));",
     "ALTER TABLE pedidos DROP CONSTRAINT pedidos_pkey, ADD PRIMARY KEY (numero, filial);",
     "chave alterada: pedidos (filial, numero → numero, filial)\n"
     "VENDASPK: 0 tabelas só na origem, 0 tabelas só em VENDASPK, 1 chave alterada\n"},
};

// A file's bytes and modification time: what a write would change.
struct FileState {
    std::string bytes;
    // Catches a rewrite that puts back the same bytes, which comparing contents alone would miss.
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& file) {
    // A missing file gets a marker and a default time instead of an error. Two missing states
    // compare equal, while a file that appears or vanishes between two snapshots shows as a
    // difference.
    if (!fs::exists(file))
        return {"<none>", {}};
    return {readFile(file), fs::last_write_time(file)};
}

// SetUp() makes an empty key database and registers Vendas without a source. A test then calls
// newSource(), rebuild() to fill VENDASPK from it, and change() to make the two drift apart.
class CliCheck : public testing::TestWithParam<Source> {
protected:
    TestSandbox& sandbox = TestSandbox::instance();
    std::string dir;
    std::string database; // the PostgreSQL database, or the SQLite file
    // Numbers the SQLite files (vendas0.db, vendas1.db and so on), so that a test calling
    // newSource() in a loop gets an empty file each time. Running the schema again on the same
    // file would fail on tables that already exist.
    int sources = 0;

    void SetUp() override {
        // The trailing slash is needed: the tests append VADIDIZU.MDB straight to this string.
        dir = sandbox.makeDir("chaves").string() + "/";
        ASSERT_EQ(keydb({"create", dir}).status, 0);
        ASSERT_EQ(keydb({"systems", "add", "Vendas"}).status, 0);
    }

    // A fresh source, registered as Vendas: two tables with a key and one without.
    void newSource() {
        // Plain enough SQL for both engines. log_acessos has no primary key and so must stay out
        // of the counts and differences.
        const std::string schema =
            "CREATE TABLE clientes (codigo integer PRIMARY KEY, nome text);"
            "CREATE TABLE pedidos (filial integer, numero integer, PRIMARY KEY (filial, numero));"
            "CREATE TABLE log_acessos (quando text);";
        std::string connectString;
        if (GetParam() == Source::Postgres) {
            database = PgServer::createDatabase("check");
            PgServer::psql(database, schema);
            connectString = PgServer::connectString(database);
            ASSERT_EQ(
                keydb({"settings", "set", "Vendas", "Connect", "Table Owner", "public"}).status, 0);
        } else {
            database = (sandbox.root() / ("vendas" + std::to_string(sources++) + ".db")).string();
            // The file comes into being here, when the sqlite3 shell opens it. change() reads the
            // member database, so that has to be set first.
            change(schema);
            connectString = "DRIVER={SQLite3};Database=" + database;
        }
        ASSERT_EQ(
            keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, connectString).status,
            0);
    }

    // Runs SQL on the source that newSource() made last, behind the key table's back: nothing here
    // touches the key database. Empty SQL does nothing, which is how the "nothing changed" entry
    // passes through.
    void change(const std::string& sql) {
        if (sql.empty())
            return;
        if (GetParam() == Source::Postgres) {
            PgServer::psql(database, sql);
            return;
        }
        int status = 0;
        // Standard error is folded into the output so that a failed statement shows its message in
        // the assertion below.
        const std::string out =
            run("sqlite3 " + shellQuote(database) + " " + shellQuote(sql) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }

    void change(const Drift& drift) {
        change(GetParam() == Source::Postgres ? drift.postgres : drift.sqlite);
    }

    // Brings VENDASPK level with the source, the baseline that later drift is measured from. A
    // failed assertion here returns from this helper only; the calling test carries on.
    void rebuild() {
        const auto r = keydb({"rebuild", "Vendas"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Everything a check must leave as it was.
    std::vector<FileState> untouched() const {
        // The journal is the file SQLite keeps beside a database while writing to it, so one left
        // behind would show here. The error log is included because a check that finds differences
        // has not failed and should log nothing.
        return {stateOf(dir + "VADIDIZU.MDB"), stateOf(dir + "VADIDIZU.MDB-journal"),
                stateOf(sandbox.systemOdbcIni()), stateOf(sandbox.settingsFile()),
                stateOf(sandbox.errorLog())};
    }
};

TEST_P(CliCheck, EachKindOfDifference) {
    for (const Drift& drift : kDrifts) {
        SCOPED_TRACE(drift.name);
        // A new source for each entry keeps the changes from adding up, and the rebuild then
        // replaces the key table the previous entry left.
        newSource();
        rebuild();
        change(drift);
        // Taken after the rebuild, which does write to these files, so that a difference later can
        // only come from the checks.
        const auto before = untouched();
        const auto r = keydb({"check", "Vendas"});
        // Finding a difference is status 1, not an error: the lines go to standard output and
        // standard error stays empty.
        EXPECT_EQ(r.status, *drift.postgres ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, drift.lines);
        EXPECT_THAT(r.err, IsEmpty()) << "no progress where standard error is no terminal";
        // Read over several source connections, the same answer.
        const auto parallel = keydb({"check", "Vendas", "-j", "4"});
        EXPECT_EQ(parallel.status, r.status) << parallel.err;
        EXPECT_EQ(parallel.out, r.out);
        // Compared once after both runs, so it covers the single and the parallel check.
        EXPECT_EQ(untouched(), before);
    }
}

TEST_P(CliCheck, JsonGivesEveryKindInOneObject) {
    newSource();
    rebuild();
    // The changes pile up on one source. The key order entry is left out because it alters pedidos
    // too: on SQLite it would make the table again without serie, undoing the added column
    // expected below.
    for (const Drift& drift : kDrifts)
        if (std::string(drift.name) != "the key order changed")
            change(drift);
    const auto r = keydb({"check", "Vendas", "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Builds one key column as the JSON gives it, with positions counted from 1 in key order.
    const auto column = [](const char* name, int position) {
        return nlohmann::json{{"column", name}, {"position", position}};
    };
    // The extra pair of braces around each table entry makes a one-element array instead of an
    // object. tables_with_key is 2 on either side: clientes and pedidos in the key table, notas
    // and pedidos in the source.
    const nlohmann::json expected = {
        {"system", "Vendas"},
        {"key_table", "VENDASPK"},
        {"current", false},
        {"only_in_source",
         {{{"table", "notas"}, {"key", {column("serie", 1), column("numero", 2)}}}}},
        {"only_in_key_table", {{{"table", "clientes"}, {"key", {column("codigo", 1)}}}}},
        {"key_changed",
         {{{"table", "pedidos"},
           {"old", {column("filial", 1), column("numero", 2)}},
           {"new", {column("filial", 1), column("numero", 2), column("serie", 3)}}}}},
        {"counts",
         {{"only_in_source", 1},
          {"only_in_key_table", 1},
          {"key_changed", 1},
          {"tables_with_key", 2}}},
    };
    // Comparing parsed values leaves spacing and the order of object members free, while the order
    // inside arrays, such as key columns, still counts.
    EXPECT_EQ(nlohmann::json::parse(r.out), expected) << r.out;
}

TEST_P(CliCheck, IfChangedRebuildsOnlyOnDrift) {
    newSource();
    rebuild();
    // Without drift nothing is written: not the key database, not the data
    // source (even one that a rebuild would register again), not the settings.
    qdb::SettingsStore settings{sandbox.settingsFile()};
    // A marker value: a run that stored its own PK Connect String would overwrite it and change
    // the settings file. This and the emptied ODBC file come before the snapshot, so both are part
    // of the state that must survive.
    settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
    writeFile(sandbox.systemOdbcIni(), "");
    auto before = untouched();
    auto r = keydb({"rebuild", "Vendas", "--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_EQ(untouched(), before);

    change(kDrifts[1]);
    r = keydb({"rebuild", "Vendas", "--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The differences come first, as a check prints them, then the line that tells the rebuild is
    // done.
    EXPECT_EQ(r.out, std::string(kDrifts[1].lines) + "Atualização efetuada!\n");
    EXPECT_THAT(r.err, HasSubstr("] Obtendo Primary Keys da Tabela notas\n"));
    // Rows read table|column|position. The key (serie, numero) gives serie 1 and numero 2, though
    // numero is listed first.
    EXPECT_THAT(keyTableRows("VENDASPK"), HasSubstr("notas|numero|2\nnotas|serie|1\n"));
    EXPECT_EQ(keydb({"check", "Vendas"}).status, 0);

    // The rebuild has just removed the drift, so a second run must find nothing to do and leave
    // the files alone.
    before = untouched();
    r = keydb({"rebuild", "Vendas", "--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untouched(), before);
}

INSTANTIATE_TEST_SUITE_P(Sources, CliCheck, testing::Values(Source::Sqlite, Source::Postgres),
                         [](const auto& info) {
                             // These become part of the test names, where GoogleTest accepts only
                             // letters, digits and underscores.
                             return info.param == Source::Postgres ? "Postgres" : "Sqlite";
                         });

// Exit statuses and messages when a check cannot give an answer. Unlike CliCheck, the fixture sets
// up nothing itself: a test creates the key database, or leaves it out, as its case needs.
class CliCheckFailures : public testing::Test {
protected:
    TestSandbox& sandbox = TestSandbox::instance();

    // May be called several times in one test, as UnreadableSourceOrKeyDatabase does: IF NOT
    // EXISTS lets the later calls reuse the file. It uses EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    std::string sqliteSource() {
        const std::string file = (sandbox.root() / "vendas.db").string();
        int status = 0;
        run("sqlite3 " + shellQuote(file) +
                " 'CREATE TABLE IF NOT EXISTS clientes (codigo INTEGER PRIMARY KEY)'",
            &status);
        EXPECT_EQ(status, 0);
        return "DRIVER={SQLite3};Database=" + file;
    }
    void registerSystem(const std::string& name, const std::string& connectString) {
        ASSERT_EQ(keydb({"systems", "add", name}).status, 0);
        ASSERT_EQ(
            keydb({"settings", "set", name, "Connect", "Connect String"}, connectString).status, 0);
    }
};

// A check answers 3 when the key database or the key table is missing, which keeps "nothing to
// compare with" apart from 1 for a difference. The steps build on each other: no database, a
// database without the table, both, then the database removed again.
TEST_F(CliCheckFailures, MissingKeyDatabaseOrKeyTable) {
    registerSystem("Vendas", sqliteSource());
    auto r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 3);
    EXPECT_THAT(r.err, HasSubstr("o Banco VADIDIZU.MDB não existe"));
    EXPECT_THAT(r.out, IsEmpty());

    const std::string dir = sandbox.makeDir("chaves").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    r = keydb({"check", "Vendas", "--json"});
    // With --json the failure still goes to standard error, and standard output stays empty
    // instead of holding a partial object.
    EXPECT_EQ(r.status, 3);
    EXPECT_THAT(r.err, HasSubstr("a tabela VENDASPK não existe no " + dir + "VADIDIZU.MDB"));
    EXPECT_THAT(r.out, IsEmpty());

    // --if-changed makes a missing key table, and cannot make a missing key database.
    r = keydb({"rebuild", "Vendas", "--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The missing table is given as the reason for rebuilding, in the place where the differences
    // would otherwise stand.
    EXPECT_EQ(r.out,
              "a tabela VENDASPK não existe no " + dir + "VADIDIZU.MDB\nAtualização efetuada!\n");
    EXPECT_EQ(keydb({"check", "Vendas"}).status, 0);
    fs::remove(dir + "VADIDIZU.MDB");
    r = keydb({"rebuild", "Vendas", "--if-changed"});
    // The same missing file that makes a check end with 3 makes a rebuild end with 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("o Banco VADIDIZU.MDB não existe"));
}

// A check ends with 4 when a side exists but cannot be read. The source fails first, then the key
// table's name, then the key database file.
TEST_F(CliCheckFailures, UnreadableSourceOrKeyDatabase) {
    const std::string dir = sandbox.makeDir("chaves").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);

    // Each connect string carries a password, so the loop can also make sure that none of it
    // reaches the error text.
    const struct {
        const char* name;
        std::string connectString;
        const char* message;
    } cases[] = {
        {"no such driver", "DRIVER={Driver Que Nao Existe};PWD=segredo-123",
         "Não foi possível conectar com o sistema Origem\n"},
        {"no server on the port",
         std::string("Driver={") + TestSandbox::kPgDriver +
             "};Server=127.0.0.1;Port=1;Database=nada;Uid=postgres;Pwd=segredo-123;",
         "Não foi possível conectar com o sistema Origem\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, c.connectString)
                      .status,
                  0);
        // The empty flag stands for a plain check. Both commands fail on the same source with the
        // same message, but the check ends with 4 and the rebuild with 1.
        for (const std::string flag : {"", "--if-changed"}) {
            auto r = flag.empty() ? keydb({"check", "Vendas"}) : keydb({"rebuild", "Vendas", flag});
            EXPECT_EQ(r.status, flag.empty() ? 4 : 1) << flag;
            EXPECT_THAT(r.err, HasSubstr(c.message));
            EXPECT_THAT(r.err, Not(HasSubstr("segredo")));
            EXPECT_THAT(r.out, IsEmpty());
        }
    }

    // A rebuild refuses to make a key table of that name: none can be read.
    registerSystem("Contas-Pagar", sqliteSource());
    // The source can be read here, so the failure comes from the key table's name: the system name
    // in capitals plus PK keeps the hyphen.
    auto r = keydb({"check", "Contas-Pagar"});
    EXPECT_EQ(r.status, 4);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível ler a tabela CONTAS-PAGARPK do VADIDIZU.MDB\n"
                                 "O nome da tabela não é válido"));

    // Vendas gets a readable source back, so that the next failure can only come from the key
    // database.
    ASSERT_EQ(
        keydb({"settings", "set", "Vendas", "Connect", "Connect String"}, sqliteSource()).status,
        0);
    // The file is overwritten, not removed: it still exists, so the answer is 4 for unreadable and
    // not 3 for missing.
    writeFile(dir + "VADIDIZU.MDB", "not a key database");
    r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 4);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível conectar com o VADIDIZU.MDB\n"));
    EXPECT_THAT(r.err, HasSubstr("is not a key database"));
}

// Status 2 covers a command that cannot be carried out as given: no system, an unregistered one,
// one without a Connect String, an unknown option, or a connection count of zero.
TEST_F(CliCheckFailures, UsageErrors) {
    const std::string dir = sandbox.makeDir("chaves").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    ASSERT_EQ(keydb({"systems", "add", "Compras"}).status, 0); // no Connect String
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check"},
                                                 {"check", "Ninguem"},
                                                 {"check", "Compras"},
                                                 {"check", "Compras", "--bogus"},
                                                 {"check", "Compras", "-j", "0"}}) {
        const auto r = keydb(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(r.out, IsEmpty());
    }
    const auto r = keydb({"rebuild", "Ninguem", "--if-changed"});
    EXPECT_EQ(r.status, 2) << "as a rebuild without it";
    EXPECT_THAT(r.err,
                HasSubstr("o sistema Ninguem não está registrado ou não tem Connect String"));
}

// In an ODBC connection string a semicolon ends a value and braces quote one. This folder name has
// both, with a closing brace before an opening one, so a path put in unquoted would be cut short
// or misread.
TEST_F(CliCheckFailures, KeyDatabaseInAFolderWithSemicolonsAndBraces) {
    const std::string dir = sandbox.makeDir("a;b}c {d}").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const auto r = keydb({"check", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "VENDASPK: atualizada, 1 tabela com chave\n");
}

// The counterpart of the empty standard error in EachKindOfDifference: progress is drawn when the
// run has a terminal. The bar and the result are both looked for in r.out.
TEST_F(CliCheckFailures, OnATerminalTheReadingShowsABar) {
    const std::string dir = sandbox.makeDir("chaves").string() + "/";
    ASSERT_EQ(keydb({"create", dir}).status, 0);
    registerSystem("Vendas", sqliteSource());
    ASSERT_EQ(keydb({"rebuild", "Vendas"}).status, 0);
    const auto r = keydbOnTerminal({"check", "Vendas"}, "", "TERM=xterm");
    EXPECT_EQ(r.status, 0) << r.out;
    // The carriage return goes back to the start of the line and the escape sequence clears it to
    // the end, so each drawing replaces the last. A full bar is 30 marks wide.
    EXPECT_THAT(r.out, HasSubstr("\r\033[K[" + std::string(30, '#') + "] 100%"));
    EXPECT_THAT(r.out, HasSubstr("VENDASPK: atualizada, 1 tabela com chave"));
}

} // namespace
