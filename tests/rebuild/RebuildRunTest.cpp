// The rebuild run end to end through unixODBC, the key database driver and a
// SQLite source (Debian's libsqliteodbc).
#include "rebuild/run/RebuildRun.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/run/KeyTableCheck.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include "keydb/KeyDatabase.h"
#include "odbc/modQODBC.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <odbcinst.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using E = ProgressEvent;

namespace {

TEST(RebuildRules, KeyTableNameIsUpperCaseWithoutBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"Contas a Pagar", "CONTASAPAGARPK"},
        {"A  B", "ABPK"},
        {" x ", "XPK"},
        {"Negócios", "NEGÓCIOSPK"},
        {"Contas-Pagar", "CONTAS-PAGARPK"}, // not cleaned: the check refuses it
        {"a\tb", "A\tBPK"},                 // only the space is a blank
        {"Straße", "STRASSEPK"},            // full mappings, whatever the locale
        {"σύστημα ﬁ", "ΣΎΣΤΗΜΑFIPK"},
        {"ǆemal", "ǄEMALPK"},
        {"\xC3x", "\xEF\xBF\xBDXPK"}, // not UTF-8: the check then refuses it
    };
    for (const auto& [system, table] : cases)
        EXPECT_EQ(RebuildRun::KeyTableName(system), table) << system;
}

TEST(RebuildRules, OnlyPlainIdentifiersAreKeyTableNames) {
    // Letters are the Unicode letter categories: a title-case or other letter is
    // one, a combining accent, another script's digit or a Roman numeral is not.
    for (const char* good :
         {"VENDASPK", "NEGÓCIOSPK", "ΣΥΣΤΗΜΑPK", "A_1PK", "_XPK", "PK", "ǅPK", "ªPK"})
        EXPECT_TRUE(RebuildRun::IsPlainIdentifier(good)) << good;
    for (const char* bad :
         {"CONTAS-PAGARPK", "1APK", "OUTROPK--PK", "X;DROPPK", "A'BPK", "A\tBPK", "A.BPK", "[A]PK",
          "", "\xC3PK", "A\u0301PK", "\u0661PK", "X\u00B2PK", "\u2160PK", "\xEF\xBF\xBEPK",
          "\xED\xA0\x80PK", "\xC0\xAFPK", "\xF4\x90\x80\x80PK"})
        EXPECT_FALSE(RebuildRun::IsPlainIdentifier(bad)) << bad;
}

TEST(RebuildRules, TableProgressRoundsHalvesToEvenAndStaysBelow100) {
    // clang-format off
    struct Case { long long i, n; int value; };
    const Case cases[] = {{1, 4, 10},      {2, 4, 32},      {3, 4, 55},   {4, 4, 78},
                          {1, 1, 10},      {2, 8, 21},      {2, 3, 40},   {1000, 1000, 99},
                          {999, 1000, 99}, {500, 1000, 55}, {2, 2, 55},   {4, 36, 18},
                          {2147483647, 2147483647, 99}};
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(RebuildRun::TableProgress(c.i, c.n), c.value) << c.i << "/" << c.n;
}

TEST(RebuildRules, PKConnectStringNamesTheDataSourceAndTheFile) {
    EXPECT_EQ(RebuildRun::PKConnectString("/srv/dados/"),
              "DSN=VADIDIZU;DEFAULTDIR=/srv/dados/;DBQ=/srv/dados/VADIDIZU.MDB");
}

class RebuildRunSqlite : public ::testing::Test {
protected:
    RebuildFixture fx;
    RecordingProgress progress;
    RecordingReporter reporter;

    // The four-table source: keys of one and three columns, a table without a
    // key, quotes in names, and a view that is not listed.
    std::string fourTables() {
        return sandboxSqliteSource(
            "quatro",
            {
                "CREATE TABLE t1_single (id INTEGER PRIMARY KEY, nome TEXT)",
                "CREATE TABLE t2_triple (c INT, a INT, b INT, x TEXT, PRIMARY KEY (b, c, a))",
                "CREATE TABLE t3_nokey (x TEXT)",
                "CREATE TABLE \"t4_O'Brien\" (\"it's\" INT PRIMARY KEY)",
                "CREATE VIEW v_all AS SELECT * FROM t1_single",
            });
    }
    RebuildRun makeRun(const std::string& system, bool nerix = false) {
        return RebuildRun(fx.settings, reporter, progress, system, fx.keyDir, nerix);
    }
};

TEST_F(RebuildRunSqlite, SuccessfulRunShowsEveryStepAndStoresThePKConnectString) {
    fx.registerSystem("Quatro Tabelas", fourTables());
    RebuildRun run(fx.settings, reporter, progress, "Quatro Tabelas", fx.keyDir);
    bool connectedAtSuccess = false;
    progress.onSuccess = [&] {
        connectedAtSuccess = run.ConnectedToMDB() && run.ConnectedToOrigem();
    };
    run.ExecutaAtualizacao();

    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_TRUE(run.Sucesso());
    EXPECT_TRUE(connectedAtSuccess);
    EXPECT_THAT(progress.events,
                ElementsAreArray(std::vector<E>{
                    {E::Title, "Processando Primary Keys do sistema Quatro Tabelas"},
                    {E::Message, "Conectando com o VADIDIZU.MDB ..."},
                    {E::Progress, "", 3},
                    {E::Message, "Conectando com o Banco de Dados origem (Quatro Tabelas) ..."},
                    {E::Yield, ""},
                    {E::Progress, "", 6},
                    {E::Message, "Criando a tabela Quatro TabelasPK"},
                    {E::Yield, ""},
                    {E::Progress, "", 10},
                    {E::Message, ""},
                    {E::Yield, ""},
                    {E::Progress, "", 10},
                    {E::Message, "Obtendo Primary Keys da Tabela t1_single"},
                    {E::Yield, ""},
                    {E::Progress, "", 32},
                    {E::Message, "Obtendo Primary Keys da Tabela t2_triple"},
                    {E::Yield, ""},
                    {E::Progress, "", 55},
                    {E::Message, "Obtendo Primary Keys da Tabela t3_nokey"},
                    {E::Yield, ""},
                    {E::Progress, "", 78},
                    {E::Message, "Obtendo Primary Keys da Tabela t4_O'Brien"},
                    {E::Yield, ""},
                    {E::Progress, "", 100},
                    {E::Yield, ""},
                    {E::Progress, "", 100},
                    {E::Yield, ""},
                    {E::Success, "Atualização efetuada!"},
                    {E::Yield, ""},
                    {E::Progress, "", 100},
                    {E::Yield, ""},
                    {E::Message, ""},
                }));
    EXPECT_EQ(fx.pkConnectString("Quatro Tabelas"), RebuildRun::PKConnectString(fx.keyDir));
    // libsqliteodbc numbers KEY_SEQ by column order (c 1, a 2, b 3 here); the
    // key (b, c, a) is recorded in key order all the same.
    EXPECT_THAT(fx.keyRows("QUATROTABELASPK"),
                ElementsAre(KeyRow{"t1_single", "id", 1}, KeyRow{"t2_triple", "a", 3},
                            KeyRow{"t2_triple", "b", 1}, KeyRow{"t2_triple", "c", 2},
                            KeyRow{"t4_O'Brien", "it's", 1}));
    EXPECT_FALSE(run.ConnectedToMDB());
    EXPECT_FALSE(run.ConnectedToOrigem());
    // The data source stays registered for the file the stored string names.
    EXPECT_THAT(readFile(TestSandbox::instance().systemOdbcIni()),
                HasSubstr("DBQ=" + fx.keyFile()));
}

TEST_F(RebuildRunSqlite, SecondRunReplacesTheKeyTableAndAStaleDataSource) {
    const std::string file = TestSandbox::instance().root().string() + "/twice.db";
    fx.registerSystem("Vendas", makeSqliteSource(file, {"CREATE TABLE velha (v INT PRIMARY KEY)",
                                                        "CREATE TABLE nova (n INT PRIMARY KEY)"}));
    {
        // A data source left by another key database folder.
        RebuildFixture other;
        RecordingProgress p;
        RebuildRun(other.settings, reporter, p, "Vendas", other.keyDir).ExecutaAtualizacao();
    }
    makeSqliteSource(file, {"DROP TABLE velha"});
    RebuildRun run = makeRun("Vendas");
    run.ExecutaAtualizacao();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_THAT(fx.keyRows("VENDASPK"), ElementsAre(KeyRow{"nova", "n", 1}));
    const std::string ini = readFile(TestSandbox::instance().systemOdbcIni());
    EXPECT_THAT(ini, HasSubstr("DBQ=" + fx.keyFile()));
    EXPECT_EQ(fx.pkConnectString("Vendas"), RebuildRun::PKConnectString(fx.keyDir));

    run.ExecutaAtualizacao(); // the same system again: from an empty table
    EXPECT_THAT(fx.keyRows("VENDASPK"), ElementsAre(KeyRow{"nova", "n", 1}));
}

// Another program holding the key database's write lock makes the driver give
// up with a timeout (SQLITE_BUSY as S1T00): the run says it waits and tries
// again rather than fail. The lock is let go once the run says so.
TEST_F(RebuildRunSqlite, AKeyDatabaseInUseByAnotherProgramIsWaitedFor) {
    fx.registerSystem("Vendas", fourTables());
    // The data source as the run registers it, with a wait of a second instead
    // of ten: a data source's other keywords are kept.
    std::string attributes = AddKeyDataSourceAttributes(fx.keyDir);
    attributes.pop_back();
    attributes += std::string("BUSYTIMEOUT=1\0", 14) + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, TestSandbox::kKeyDriver,
                                    attributes.c_str()));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(fx.keyFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string waiting = "Aguardando o VADIDIZU.MDB, em uso por outro programa ...";
    progress.onYield = [&] {
        if (other && progress.lastMessage() == waiting) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            other = nullptr;
        }
    };
    RebuildRun run = makeRun("Vendas");
    run.ExecutaAtualizacao();
    if (other)
        sqlite3_close(other);

    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_TRUE(run.Sucesso());
    EXPECT_EQ(progress.lastMessage(), "");
    EXPECT_THAT(progress.events, testing::Contains(E{E::Message, waiting}));
    EXPECT_EQ(fx.keyRows("VENDASPK").size(), 5u);
}

// A run on a thread under a RunControl asks the control itself whether to stop
// and when to commit, whatever shows it (quibel-keydb -q shows nothing, and
// its progress knew no control): a cancel before the commit stops the run and
// keeps the old table; one once the commit has begun is refused, and the new
// table stands.
TEST_F(RebuildRunSqlite, ACancelAndTheCommitExcludeEachOtherWhateverShowsTheRun) {
    const struct {
        const char* system;
        const char* step;
        bool cancelled;
    } cases[] = {{"Antes", "keytable.rows-written", true}, {"Depois", "keytable.committed", false}};
    const std::string source = fourTables();
    for (const auto& at : cases) {
        SCOPED_TRACE(at.step);
        fx.registerSystem(at.system, source);
        const std::vector<KeyRow> before = fx.seedEarlierRun(at.system);
        RunControl control;
        HeldSeam held(at.step);
        bool sucesso = false;
        bool interrompido = false;
        std::thread runner([&] {
            const RunControl::Scope controlled(control);
            RebuildRun run = makeRun(at.system);
            run.ExecutaAtualizacao();
            sucesso = run.Sucesso();
            interrompido = run.Interrompido();
        });
        ASSERT_TRUE(held.awaitReached());
        EXPECT_EQ(control.Cancel(), at.cancelled);
        held.release();
        runner.join();
        EXPECT_EQ(sucesso, !at.cancelled);
        EXPECT_EQ(interrompido, at.cancelled);
        const std::vector<KeyRow> rows = fx.keyRows(RebuildRun::KeyTableName(at.system));
        EXPECT_EQ(rows == before, at.cancelled);
        EXPECT_EQ(fx.pkConnectString(at.system) == "anterior", at.cancelled);
    }
}

TEST_F(RebuildRunSqlite, SystemNameWithNonAsciiLettersAndBlanks) {
    fx.registerSystem("Negócios da Área", fourTables());
    RebuildRun run = makeRun("Negócios da Área");
    run.ExecutaAtualizacao();
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_EQ(run.TabelaPK(), "NEGÓCIOSDAÁREAPK");
    EXPECT_EQ(fx.keyRows("NEGÓCIOSDAÁREAPK").size(), 5u);
    EXPECT_THAT(progress.events,
                testing::Contains(E{E::Message, "Criando a tabela Negócios da ÁreaPK"}));
}

// Failures: each is reported once, with its text; the run still releases
// every handle, ends at 100 with an empty message line, and stores nothing.
class RebuildRunFailure : public RebuildRunSqlite {
protected:
    std::string report; // the one report

    void runAndExpectFailure(const std::string& system, bool nerix = false) {
        fx.settings.SaveSetting(system, "Connect", "PK Connect String", "anterior");
        RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir, nerix);
        run.ExecutaAtualizacao();
        ASSERT_EQ(reporter.reports.size(), 1u);
        report = reporter.reports[0];
        EXPECT_FALSE(run.Sucesso());
        EXPECT_EQ(fx.pkConnectString(system), "anterior");
        for (const auto& event : progress.events)
            EXPECT_NE(event.kind, E::Success);
        EXPECT_EQ(progress.progressValues().back(), 100);
        EXPECT_EQ(progress.events.back(), (E{E::Message, ""}));
        EXPECT_FALSE(run.ConnectedToMDB());
        EXPECT_FALSE(run.ConnectedToOrigem());
    }
    bool sourceConnectTried() const {
        for (const auto& event : progress.events)
            if (event.kind == E::Progress && event.value == 3)
                return true;
        return false;
    }
};

// Folders where odbc.ini files should be: no data source can be written there
// (root may write any file, not a folder).
void MakeUnwritable(const std::filesystem::path& ini) {
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
}
void MakeWritable(const std::filesystem::path& ini) {
    std::filesystem::remove_all(ini);
    writeFile(ini, "");
}

TEST_F(RebuildRunFailure, DataSourceThatCannotBeCreated) {
    fx.registerSystem("Vendas", fourTables());
    const auto systemIni = TestSandbox::instance().systemOdbcIni();
    const auto userIni = TestSandbox::instance().odbcDir() / "user-odbc.ini";
    MakeUnwritable(systemIni);
    MakeUnwritable(userIni);
    runAndExpectFailure("Vendas");
    MakeWritable(systemIni);
    MakeWritable(userIni);
    // The installer's reasons, for both files, below the message.
    EXPECT_THAT(report,
                StartsWith("Não foi possível conectar com o VADIDIZU.MDB\n"
                           "Não foi possível criar DSN temporário para acessar VADIDIZU.MDB\n"));
    EXPECT_THAT(report, AllOf(HasSubstr("cannot change \"" + systemIni.string() + "\""),
                              HasSubstr("cannot change \"" + userIni.string() + "\"")));
    EXPECT_FALSE(sourceConnectTried());
}

TEST_F(RebuildRunSqlite, AUserWhoMayNotWriteTheSystemDataSourcesGetsAUserDataSource) {
    fx.registerSystem("Vendas", fourTables());
    const auto systemIni = TestSandbox::instance().systemOdbcIni();
    const auto userIni = TestSandbox::instance().odbcDir() / "user-odbc.ini";
    MakeUnwritable(systemIni);
    RebuildRun run = makeRun("Vendas");
    run.ExecutaAtualizacao();
    // The next run finds the user data source in place: it writes nothing and says nothing.
    RebuildRun again = makeRun("Vendas");
    again.ExecutaAtualizacao();
    MakeWritable(systemIni);
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_TRUE(run.Sucesso());
    EXPECT_TRUE(again.Sucesso());
    ASSERT_EQ(progress.notices.size(), 1u);
    // The installer's English reason on a line of its own, after the Portuguese sentence.
    EXPECT_THAT(progress.notices[0],
                AllOf(StartsWith("O DSN VADIDIZU foi registrado como DSN de usuário: somente "
                                 "os programas deste usuário o encontram (o DSN do sistema não "
                                 "pôde ser gravado):\n"),
                      HasSubstr("cannot change \"" + systemIni.string() + "\"")));
    EXPECT_THAT(readFile(userIni),
                AllOf(HasSubstr("[VADIDIZU]"), HasSubstr("DBQ=" + fx.keyFile())));
    EXPECT_EQ(fx.keyRows("VENDASPK").size(), 5u);
}

// This user's own "VADIDIZU" comes first for this user's programs. One that
// names another file and cannot be put right (another program holds the
// user's data source file) must not take the key table: the run writes the
// file it was given, as the PK Connect String names it.
TEST_F(RebuildRunSqlite, AUserDataSourceNamingAnotherFileDoesNotTakeTheKeyTable) {
    fx.registerSystem("Vendas", fourTables());
    const std::string otherDir = TestSandbox::instance().makeDir("outro").string() + "/";
    ASSERT_TRUE(CreateAccessDatabase(otherDir + "VADIDIZU.MDB"));
    const auto userIni = TestSandbox::instance().odbcDir() / "user-odbc.ini";
    writeFile(userIni, std::string("[VADIDIZU]\nDriver=") + kKeyDriverName +
                           "\nDescription=DSN para acessar VadidiZU.MDB\nDefaultDir=" + otherDir +
                           "\nDBQ=" + otherDir + "VADIDIZU.MDB\n");
    using ClearFn = void (*)();
    if (auto clear = reinterpret_cast<ClearFn>(dlsym(RTLD_DEFAULT, "__clear_ini_cache")))
        clear(); // unixODBC would go on reading the file as it was
    {
        const int held = open(userIni.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        RebuildRun run = makeRun("Vendas");
        run.ExecutaAtualizacao();
        close(held);
        EXPECT_TRUE(run.Sucesso());
    }
    EXPECT_THAT(reporter.reports, ElementsAre());
    EXPECT_EQ(fx.keyRows("VENDASPK").size(), 5u);
    sqlite3* other = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2((otherDir + "VADIDIZU.MDB").c_str(), &other, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    int tables = -1;
    sqlite3_exec(
        other, "SELECT count(*) FROM sqlite_master WHERE name = 'VENDASPK'",
        [](void* count, int, char** values, char**) {
            *static_cast<int*>(count) = std::atoi(values[0]);
            return 0;
        },
        &tables, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(tables, 0);
    std::filesystem::remove(userIni);
}

TEST_F(RebuildRunFailure, MissingKeyDatabaseFileKeepsTheDataSource) {
    fx.registerSystem("Vendas", fourTables());
    std::filesystem::remove(fx.keyFile());
    runAndExpectFailure("Vendas");
    EXPECT_THAT(report, StartsWith("Não foi possível conectar com o VADIDIZU.MDB\n"));
    EXPECT_GT(report.size(), std::string("Não foi possível conectar com o VADIDIZU.MDB\n").size());
    EXPECT_FALSE(sourceConnectTried());
    // Every system's "PK Connect String" names it: it stays, naming the right file.
    EXPECT_THAT(readFile(TestSandbox::instance().systemOdbcIni()),
                AllOf(HasSubstr("[VADIDIZU]"), HasSubstr("DBQ=" + fx.keyFile())));
}

TEST_F(RebuildRunFailure, UnreachableSourceLeavesTheKeyTableAndHidesThePassword) {
    fx.registerSystem("Vendas", fourTables());
    RebuildRun(fx.settings, reporter, progress, "Vendas", fx.keyDir).ExecutaAtualizacao();
    ASSERT_THAT(reporter.reports, ElementsAre());
    const auto before = fx.keyRows("VENDASPK");
    progress.events.clear();

    fx.settings.SaveSetting("Vendas", "Connect", "Connect String",
                            "DSN=NaoExiste;UID=vendas;PWD=Segredo123");
    runAndExpectFailure("Vendas");
    EXPECT_THAT(report, StartsWith("Não foi possível conectar com o sistema Origem\n"));
    EXPECT_THAT(report, HasSubstr("Data source name not found"));
    EXPECT_THAT(report, Not(HasSubstr("Segredo123")));
    EXPECT_TRUE(sourceConnectTried());
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
}

TEST_F(RebuildRunFailure, NameWithAHyphenIsRefusedBeforeAnyStatement) {
    fx.registerSystem("Contas-Pagar", fourTables());
    runAndExpectFailure("Contas-Pagar");
    EXPECT_EQ(report, "Não foi possível criar a tabela CONTAS-PAGARPK no Sorvil.mdb\n"
                      "O nome da tabela não é válido: use somente letras, dígitos e \"_\", "
                      "sem começar por um dígito.");
}

TEST_F(RebuildRunFailure, CraftedNameCannotDropAnotherTable) {
    const std::string tables = fourTables();
    fx.registerSystem("Outro", tables);
    RebuildRun(fx.settings, reporter, progress, "Outro", fx.keyDir).ExecutaAtualizacao();
    const auto before = fx.keyRows("OUTROPK");
    ASSERT_FALSE(before.empty());
    progress.events.clear();
    // "DROP TABLE OUTROPK--PK" would drop OUTROPK and comment the rest out.
    fx.registerSystem("OutroPK --", tables);
    runAndExpectFailure("OutroPK --");
    EXPECT_THAT(report, StartsWith("Não foi possível criar a tabela OUTROPK--PK no Sorvil.mdb\n"));
    EXPECT_EQ(fx.keyRows("OUTROPK"), before);
}

TEST_F(RebuildRunFailure, NameTooLongForTheKeyTableKeepsThePreviousTable) {
    const std::string longName = "t5_" + std::string(40, 'x'); // 43 characters, TABELA holds 40
    fx.registerSystem("Longo", sandboxSqliteSource("longo", sixTablesWithFifth(longName)));
    const auto before = fx.seedKeyTable("LONGOPK");
    runAndExpectFailure("Longo");
    const std::string head =
        "Não foi possível obter as Primary Keys da tabela " + longName + " do sistema Longo\n\n";
    EXPECT_THAT(report, StartsWith(head));
    EXPECT_THAT(report.substr(head.size()), // the key database's diagnostic
                HasSubstr("the text for field TABELA is longer than its 40 characters"));
    EXPECT_EQ(fx.keyRows("LONGOPK"), before);
}

TEST_F(RebuildRunFailure, SourceWithoutTables) {
    fx.registerSystem("Vazio", sandboxSqliteSource("vazio", {"CREATE VIEW v AS SELECT 1 AS um"}));
    runAndExpectFailure("Vazio");
    EXPECT_EQ(report, "Não foi possível obter as tabelas do sistema Vazio\na origem não listou "
                      "nenhuma tabela (tipo TABLE) onde Table Qualifier e Table Owner a mandam "
                      "procurar");
    EXPECT_FALSE(fx.keyTableExists("VAZIOPK")) << "no table was there, and none is made";
}

// No catalogue driver here fails a fetch mid-list (they hand over the whole
// result before the first fetch), so the fetch is made to fail for real: the
// cursor is closed under it and the driver manager refuses the fetch.
RebuildRun::FetchFunction failingFetchAt(int failingCall) {
    return [failingCall, calls = 0](SQLHSTMT hstmt, std::string& errorText) mutable {
        if (++calls == failingCall)
            SQLFreeStmt(hstmt, SQL_CLOSE);
        return modQODBC::ODBCFetch(hstmt, errorText);
    };
}

TEST_F(RebuildRunFailure, FetchFailureWhileListingTablesIsAFailedListing) {
    fx.registerSystem("Quatro", fourTables());
    fx.settings.SaveSetting("Quatro", "Connect", "PK Connect String", "anterior");
    RebuildRun run(fx.settings, reporter, progress, "Quatro", fx.keyDir);
    run.setSourceFetch(failingFetchAt(3)); // after two tables were listed
    run.ExecutaAtualizacao();
    // With the fetch's own diagnostic.
    EXPECT_THAT(reporter.reports,
                ElementsAre("Não foi possível obter as tabelas do sistema Quatro\n"
                            "[unixODBC][Driver Manager]Function sequence error"));
    EXPECT_FALSE(run.Sucesso());
    EXPECT_EQ(fx.pkConnectString("Quatro"), "anterior");
    EXPECT_FALSE(fx.keyTableExists("QUATROPK"));
}

// Two registered systems whose key tables have one name: a rebuild or check
// of either is refused before anything is touched, naming both, until only
// one of them has a Connect String.
TEST_F(RebuildRunFailure, SystemsSharingAKeyTableAreRefused) {
    const struct {
        std::string first, second, table;
    } cases[] = {{"Contas Pagar", "ContasPagar", "CONTASPAGARPK"},
                 {"Straße", "STRASSE", "STRASSEPK"}};
    const std::string source = fourTables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        fx.registerSystem(c.first, source);
        fx.registerSystem(c.second, source);
        const auto before = fx.seedKeyTable(c.table);
        for (const auto& [system, other] : {std::pair(c.first, c.second), {c.second, c.first}}) {
            reporter.reports.clear();
            progress.events.clear();
            runAndExpectFailure(system);
            EXPECT_EQ(report, "os sistemas " + c.first + " e " + c.second +
                                  " gravariam a mesma tabela " + c.table +
                                  ": nenhum deles foi atualizado; renomeie um deles");
            EXPECT_NE(other, system);
            EXPECT_FALSE(sourceConnectTried());
            EXPECT_EQ(fx.keyRows(c.table), before);
            reporter.reports.clear();
            const KeyTableCheckResult check =
                CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, false);
            EXPECT_EQ(check.status, KeyTableCheckResult::Unreadable);
            EXPECT_THAT(reporter.reports, ElementsAre(report));
        }
        fx.settings.DeleteSetting(c.second, "Connect", "Connect String");
        reporter.reports.clear();
        RebuildRun run(fx.settings, reporter, progress, c.first, fx.keyDir);
        run.ExecutaAtualizacao();
        EXPECT_TRUE(run.Sucesso());
        EXPECT_THAT(reporter.reports, ElementsAre());
    }
}

// ODBCGetText reads 2,047 bytes: a name cut to that names no table, whose
// key would then be missing from the key table. Such a name fails the
// listing as a failed fetch does, for a rebuild and for a check alike.
TEST_F(RebuildRunFailure, TableNameTooLongToReadWholeIsAFailedListing) {
    const struct {
        std::size_t bytes;
        bool read;
    } cases[] = {{2047, true}, {2048, false}, {3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        reporter.reports.clear();
        const std::string system = "Longo" + std::to_string(c.bytes);
        const std::string table = RebuildRun::KeyTableName(system);
        fx.registerSystem(
            system, sandboxSqliteSource(system, {"CREATE TABLE t1 (a INT PRIMARY KEY)",
                                                 "CREATE TABLE \"" + std::string(c.bytes, 'x') +
                                                     "\" (sem_chave INT)"}));
        const auto before = fx.seedKeyTable(table);
        fx.settings.SaveSetting(system, "Connect", "PK Connect String", "anterior");
        RebuildRun run(fx.settings, reporter, progress, system, fx.keyDir);
        run.ExecutaAtualizacao();
        const KeyTableCheckResult check =
            CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, false);
        if (c.read) {
            EXPECT_TRUE(run.Sucesso());
            EXPECT_EQ(check.status, KeyTableCheckResult::Current);
            EXPECT_THAT(reporter.reports, ElementsAre());
            continue;
        }
        EXPECT_FALSE(run.Sucesso());
        EXPECT_EQ(fx.pkConnectString(system), "anterior");
        EXPECT_EQ(fx.keyRows(table), before);
        EXPECT_EQ(check.status, KeyTableCheckResult::Unreadable);
        const std::string failure = "Não foi possível obter as tabelas do sistema " + system +
                                    "\nO texto da coluna 3 tem mais de 2047 bytes e não pode "
                                    "ser lido inteiro; começa por " +
                                    std::string(40, 'x') + "...";
        EXPECT_THAT(reporter.reports, ElementsAre(failure, failure));
    }
}

// No driver at hand fails to give a listed table's name: the SQLGetData of
// the listing's third column fails for the second table.
int namesRead = 0; // by FailingSecondTableName, from the test's start
SQLRETURN FailingSecondTableName(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT type,
                                 SQLPOINTER target, SQLLEN length, SQLLEN* indicator) {
    if (column == 3 && ++namesRead == 2)
        return SQL_ERROR;
    return SQLGetData(hstmt, column, type, target, length, indicator);
}

TEST_F(RebuildRunFailure, ANameThatCannotBeReadIsAFailedListing) {
    fx.registerSystem("Quatro", fourTables());
    const auto before = fx.seedKeyTable("QUATROPK");
    namesRead = 0;
    modQODBC::SetSQLGetDataFunction(&FailingSecondTableName);
    runAndExpectFailure("Quatro");
    modQODBC::SetSQLGetDataFunction(nullptr);
    EXPECT_EQ(report, "Não foi possível obter as tabelas do sistema Quatro");
    EXPECT_EQ(fx.keyRows("QUATROPK"), before);
}

TEST_F(RebuildRunFailure, FetchFailureInTheKeyRowsKeepsThePreviousTable) {
    fx.registerSystem("Quatro", fourTables());
    const auto before = fx.seedEarlierRun("Quatro");
    RebuildRun run(fx.settings, reporter, progress, "Quatro", fx.keyDir);
    // Fetches: 5 of the listing, 2 for t1_single, then t2_triple's second row.
    run.setSourceFetch(failingFetchAt(5 + 2 + 2));
    run.ExecutaAtualizacao();
    ASSERT_EQ(reporter.reports.size(), 1u);
    const std::string head =
        "Não foi possível obter as Primary Keys da tabela t2_triple do sistema Quatro\n\n";
    EXPECT_THAT(reporter.reports[0], StartsWith(head));
    EXPECT_GT(reporter.reports[0].size(), head.size()); // the driver manager's diagnostic
    EXPECT_FALSE(run.Sucesso());
    EXPECT_EQ(fx.pkConnectString("Quatro"), "anterior");
    EXPECT_EQ(fx.keyRows("QUATROPK"), before);
}

// A driver's diagnostic may quote the connect string it was given: a failed
// key query is reported, logged and printed with the password masked.
TEST_F(RebuildRunFailure, AFailedKeyQueryShowsNoPassword) {
    const std::string connectString = fourTables() + ";PWD=segredo-42";
    fx.registerSystem("Quatro", connectString);
    RebuildRun run(fx.settings, reporter, progress, "Quatro", fx.keyDir);
    run.setCatalogMethod(CatalogMethod::PerTable);
    // No driver at hand echoes its connect string from SQLPrimaryKeys: the
    // seam gives the second key query's fetch that diagnostic.
    run.setSourceFetch([&, calls = 0](SQLHSTMT hstmt, std::string& errorText) mutable {
        if (++calls != 5 + 2 + 1)
            return modQODBC::ODBCFetch(hstmt, errorText);
        errorText = "[S1000] ligação perdida com " + connectString;
        return std::int16_t{-1};
    });
    run.ExecutaAtualizacao();
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_THAT(reporter.reports[0],
                StartsWith("Não foi possível obter as Primary Keys da tabela t2_triple"));
    EXPECT_THAT(reporter.reports[0], HasSubstr("ligação perdida com "));
    EXPECT_THAT(reporter.reports[0], HasSubstr("PWD=****"));
    EXPECT_THAT(reporter.reports[0], Not(HasSubstr("segredo")));
    EXPECT_THAT(run.ErroODBC(), Not(HasSubstr("segredo")));
    EXPECT_THAT(progress.notices, testing::Each(Not(HasSubstr("segredo"))));
}

} // namespace
