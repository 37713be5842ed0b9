// The progress window's run on its own thread, against a PostgreSQL source
// behind a relay that slows it, holds it (as a stopped backend) or never
// answers: the window keeps answering, "Cancelar" stops at once and replaces
// nothing, and the timeouts end a run that would wait forever.
#include "app/frmMain.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/RunThreads.h"
#include "harness/TcpRelay.h"
#include "rebuild/control/RunControl.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/windows/frmAtualizaSistema.h"
#include "tests/rebuild/RebuildWindowFixture.h"
#include "tests/support/MariaServer.h"
#include "tests/support/PgServer.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <chrono>
#include <odbcinst.h>
#include <optional>
#include <sqlite3.h>

using namespace qdb;
using namespace qdb::test;
using qdb::harness::TcpRelay;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class WindowRun : public RebuildWindowTest {
protected:
    static constexpr int kTables = 150;
    std::string database = PgServer::createDatabase("windowrun");

    void SetUp() override {
        RebuildWindowTest::SetUp();
        std::string schema;
        for (int i = 1; i <= kTables; ++i)
            schema += "CREATE TABLE t" + std::to_string(i) + " (id int PRIMARY KEY, x int);\n";
        PgServer::psql(database, schema);
    }

    // The timeouts are kept by each driver its own way, or not at all.
    enum class Source { PostgreSQL, MariaDB };
    static const char* nameOf(Source source) {
        return source == Source::PostgreSQL ? "PostgreSQL" : "MariaDB";
    }
    static int serverPort(Source source) {
        return source == Source::PostgreSQL ? PgServer::port() : MariaServer::port();
    }
    // The same tables in a MariaDB database, made when a test first asks.
    const std::string& mariaDatabase() {
        if (mariaDatabase_.empty()) {
            mariaDatabase_ = MariaServer::createDatabase("windowrun");
            std::string schema;
            for (int i = 1; i <= kTables; ++i)
                schema += "CREATE TABLE t" + std::to_string(i) + " (id int PRIMARY KEY, x int);\n";
            MariaServer::sql(schema, mariaDatabase_);
        }
        return mariaDatabase_;
    }

    // The system Vendas reaches the source's database through the relay.
    void registerThrough(const TcpRelay& relay, Source source = Source::PostgreSQL) {
        const bool pg = source == Source::PostgreSQL;
        std::string cs =
            pg ? PgServer::connectString(database) : MariaServer::connectString(mariaDatabase());
        const std::string port = "Port=" + std::to_string(serverPort(source));
        cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));
        fx.registerSystem("Vendas", cs, pg ? "public" : "", pg ? "" : mariaDatabase());
        // Slow enough to be caught mid-run: one round trip per table.
        fx.settings.SaveSetting("Vendas", "Connect", "Catalog Method", "per-table");
    }
    // Opens the rebuild dialog, picks Vendas and presses "&Atualizar"; once
    // the run's thread has reached step (files/Seams.h), calls during(window)
    // from inside the window's own loop while the run waits there; the run
    // goes on when during returns, or at releaseStep(). Returns when the
    // window has closed, with whether during was called.
    bool run(const std::string& step, const std::function<void(frmAtualizaSistema*)>& during) {
        showMain();
        frmAtualizaMDB* dialog = open();
        dialog->findChild<QComboBox*>("cboSistema")->setCurrentIndex(0);
        std::optional<HeldSeam> held;
        if (!step.empty())
            held.emplace(step);
        held_ = held ? &*held : nullptr;
        bool called = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            frmAtualizaSistema* form = progressWindow();
            if (called || !form || !held || !held->reached())
                return;
            called = true;
            during(form);
            held->release();
        });
        poll.start();
        dialog->findChild<QPushButton*>("cmdAtualizar")->click();
        held_ = nullptr;
        return called;
    }
    // Lets the run go on from inside during.
    void releaseStep() { held_->release(); }

private:
    std::string mariaDatabase_;
    HeldSeam* held_ = nullptr;
};

TEST_F(WindowRun, CancelStopsASlowRunAndReplacesNothing) {
    const std::vector<KeyRow> before = fx.seedKeyTable("VENDASPK");
    const std::string fileBefore = readFile(fx.keyFile());
    TcpRelay relay(PgServer::port());
    registerThrough(relay);
    fx.settings.SaveSetting("Vendas", "Connect", "PK Connect String", "o de antes");
    const std::vector<std::pair<const char*, std::function<void(frmAtualizaSistema*)>>> ways = {
        {"Esc", [](frmAtualizaSistema* form) { QTest::keyClick(form, Qt::Key_Escape); }},
        {"Cancelar",
         [](frmAtualizaSistema* form) { form->findChild<QPushButton*>("cmdCancelar")->click(); }},
        {"close box", [](frmAtualizaSistema* form) { form->close(); }},
    };
    for (const auto& [how, cancel] : ways) {
        SCOPED_TRACE(how);
        boxes.shown.clear();
        ASSERT_TRUE(run("keys.table", [&, cancel = cancel](frmAtualizaSistema* form) {
            cancel(form);
            EXPECT_FALSE(form->isVisible()); // at once, not at the run's end
        }));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  "Atualização cancelada: a tabela VENDASPK ficou como estava.");
        EXPECT_EQ(boxes.shown[0].title, "Quibel Database Utilities");
        EXPECT_EQ(fx.keyRows("VENDASPK"), before);
        EXPECT_EQ(fx.pkConnectString("Vendas"), "o de antes");
        // The connections close behind the window.
        EXPECT_EQ(PgServer::openConnections(database), 0);
        main.reset();
    }
    EXPECT_EQ(readFile(fx.keyFile()), fileBefore);
}

TEST_F(WindowRun, WindowAnswersWhileTheSourceHoldsAndCancelLeavesAtOnce) {
    const std::vector<KeyRow> before = fx.seedKeyTable("VENDASPK");
    TcpRelay relay(PgServer::port());
    registerThrough(relay);
    ASSERT_TRUE(run("keys.table", [&](frmAtualizaSistema* form) {
        relay.setMode(TcpRelay::Mode::Hold);
        releaseStep();
        // The run's next source call waits on the held link, and the window
        // goes on answering: the call is not on its thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return relay.heldRequests() > 0; }, 60000));
        bool answered = false;
        QTimer::singleShot(0, form, [&] { answered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
        EXPECT_TRUE(form->running());
        QTest::keyClick(form, Qt::Key_Escape);
    }));
    EXPECT_THAT(boxes.texts(),
                ElementsAre("Atualização cancelada: a tabela VENDASPK ficou como estava."));
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
    main.reset();
    // The held call comes back when the link does; its thread then ends by itself.
    relay.setMode(TcpRelay::Mode::Pass);
    EXPECT_EQ(PgServer::openConnections(database), 0);
}

// psqlodbc keeps the login timeout itself; MariaDB's driver times only the TCP
// connect, so against a listener that never greets it our watch gives up on
// the connect, and the message names the step instead of the driver's words.
TEST_F(WindowRun, LoginTimeoutAgainstASilentListener) {
    struct Case {
        Source source;
        const char* failure;
    };
    const Case cases[] = {
        {Source::PostgreSQL, "Não foi possível conectar com o sistema Origem"},
        {Source::MariaDB, "Não foi possível concluir a atualização do sistema Vendas: "
                          "Conectando com o Banco de Dados origem (Vendas)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.source));
        boxes.shown.clear();
        TcpRelay relay(serverPort(c.source), 0ms, TcpRelay::Mode::Silent);
        registerThrough(relay, c.source);
        fx.settings.SaveSetting("Vendas", "Connect", "Login Timeout", "2");
        run("", [](frmAtualizaSistema*) {});
        ASSERT_EQ(boxes.shown.size(), 1u);
        const std::string text = boxes.shown[0].text.toStdString();
        EXPECT_THAT(text, HasSubstr(c.failure));
        EXPECT_THAT(text, HasSubstr("O Banco de Dados origem não respondeu em 2 s "
                                    "(\"Login Timeout\" de Vendas)."));
        const std::string log = readFile(TestSandbox::instance().errorLog());
        EXPECT_THAT(log, HasSubstr(c.failure));
        EXPECT_THAT(log, HasSubstr("(\"Login Timeout\" de Vendas)"));
        EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
        main.reset();
    }
}

// Neither driver's query timeout ends a call whose link holds (both leave it
// to the server, which never hears of it): our watch cancels the call, and
// gives up on it when the cancel cannot get through either.
TEST_F(WindowRun, QueryTimeoutEndsARunWhoseSourceHolds) {
    const std::vector<KeyRow> before = fx.seedKeyTable("VENDASPK");
    for (const Source source : {Source::PostgreSQL, Source::MariaDB}) {
        SCOPED_TRACE(nameOf(source));
        boxes.shown.clear();
        TcpRelay relay(serverPort(source));
        registerThrough(relay, source);
        fx.settings.SaveSetting("Vendas", "Connect", "Query Timeout", "1");
        ASSERT_TRUE(
            run("keys.table", [&](frmAtualizaSistema*) { relay.setMode(TcpRelay::Mode::Hold); }));
        ASSERT_EQ(boxes.shown.size(), 1u);
        const std::string text = boxes.shown[0].text.toStdString();
        EXPECT_THAT(text, HasSubstr("Não foi possível concluir a atualização do sistema Vendas: "
                                    "Obtendo Primary Keys da Tabela t"));
        EXPECT_THAT(text, HasSubstr("O Banco de Dados origem não respondeu em 1 s "
                                    "(\"Query Timeout\" de Vendas)."));
        EXPECT_EQ(fx.keyRows("VENDASPK"), before);
        EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
        main.reset();
        relay.setMode(TcpRelay::Mode::Pass);
    }
}

TEST_F(WindowRun, CancelWhileTheTableIsReplacedWaitsForIt) {
    TcpRelay relay(PgServer::port());
    registerThrough(relay);
    bool refused = true;
    boxes.whileShown = [&] {
        // "Atualização efetuada!" is shown once the table was committed.
        if (frmAtualizaSistema* form = progressWindow())
            refused = !form->CancelRun() && form->running();
    };
    run("", [](frmAtualizaSistema*) {});
    EXPECT_TRUE(refused);
    EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!"));
    EXPECT_EQ(fx.keyRows("VENDASPK").size(), static_cast<std::size_t>(kTables));
}

// "Cancelar" while another program keeps the key database from being read as
// the run connects to it ends the run itself, not only the window: its wait
// for the file is cancelled, or not begun when the stop came first, and the
// program could leave at once.
TEST_F(WindowRun, CancelWhileTheKeyDatabaseConnectWaitsEndsTheRun) {
    fx.registerSystem("Vendas", PgServer::connectString(database), "public");
    // A first run registers the data source; its wait for the file then far
    // outlasts any safety net below.
    showMain();
    rebuildFirstSystem();
    ASSERT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!"));
    main.reset();
    // Through the installer, which forgets what it read of odbc.ini before.
    ASSERT_TRUE(SQLSetConfigMode(ODBC_SYSTEM_DSN));
    ASSERT_TRUE(SQLWritePrivateProfileString("VADIDIZU", "BusyTimeout", "3600", "odbc.ini"));
    SQLSetConfigMode(ODBC_BOTH_DSN);
    ASSERT_THAT(readFile(TestSandbox::instance().systemOdbcIni()), HasSubstr("BusyTimeout=3600"));
    const std::vector<KeyRow> before = fx.keyRows("VENDASPK");
    // The driver in this process stops where it starts to wait for the lock
    // (its first wait: its seams are read from the environment then); the
    // run's own thread just before it connects.
    ChildSeams driverSeams;
    driverSeams.exportTo("driver.busy@1");
    const struct {
        const char* name;
        bool inTheWait;
    } cases[] = {{"in the connect's wait", true}, {"before the connect", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(fx.keyFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        std::optional<HeldSeam> connecting;
        if (!c.inTheWait)
            connecting.emplace("keydb.connect");
        showMain();
        frmAtualizaMDB* dialog = open();
        dialog->findChild<QComboBox*>("cboSistema")->setCurrentIndex(0);
        bool cancelled = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            frmAtualizaSistema* form = progressWindow();
            if (cancelled || !form)
                return;
            cancelled = true;
            if (c.inTheWait)
                EXPECT_EQ(driverSeams.awaitStep(), "driver.busy");
            else
                EXPECT_TRUE(connecting->awaitReached());
            form->findChild<QPushButton*>("cmdCancelar")->click();
            EXPECT_FALSE(form->isVisible());
            if (c.inTheWait)
                driverSeams.goOn();
            else
                connecting->release();
        });
        poll.start();
        dialog->findChild<QPushButton*>("cmdAtualizar")->click();
        poll.stop();
        main.reset();
        // A safety net, not a timing: the run would otherwise wait the hour.
        const bool ended = RunThreads::WaitForAll(std::chrono::seconds(30));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(ended) << "the run still waits for the key database";
        EXPECT_THAT(boxes.texts(),
                    ElementsAre("Atualização cancelada: a tabela VENDASPK ficou como estava."));
        EXPECT_EQ(fx.keyRows("VENDASPK"), before);
        RunThreads::WaitForAll(std::chrono::seconds(30)); // the next case starts from none
    }
}

// "&Sair" or the main window's close box during a run: a question, Não by
// default; Sim stops the run, replacing nothing, and the program leaves with
// every position stored.
TEST_F(WindowRun, LeavingDuringARunAsksAndSimLeavesAtOnce) {
    const std::vector<KeyRow> before = fx.seedKeyTable("VENDASPK");
    TcpRelay relay(PgServer::port());
    registerThrough(relay);
    boxes.answers = {MsgAnswer::No, MsgAnswer::Yes};
    ASSERT_TRUE(run("keys.table", [&](frmAtualizaSistema* form) {
        main->close(); // Não
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(form->running());
        main->findChild<QAction*>("mnuSair")->trigger(); // Sim
    }));
    // Leaving at once shows in the key table: a run left to its end replaces it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 30000));
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const MessageRequest& asked : boxes.shown) {
        EXPECT_EQ(asked.text, "Uma atualização está em andamento. Deseja cancelá-la e sair?");
        EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
        EXPECT_EQ(asked.defaultAnswer, MsgAnswer::No);
    }
    EXPECT_EQ(fx.keyRows("VENDASPK"), before);
    EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
    for (const char* key : {"MAINWidth", "AtualizaMDBLeft"})
        EXPECT_NE(fx.settings.GetSetting("Sorvane", "Settings", key, ""), "") << key;
}

// The run's thread and a cancel from another meet at the commit: exactly
// one of them wins.
TEST(ParallelRunControl, ACancelAndTheCommitExcludeEachOther) {
    {
        RunControl control;
        EXPECT_TRUE(control.Cancel());
        EXPECT_TRUE(control.StopRequested());
        EXPECT_FALSE(control.BeginCommit());
    }
    {
        RunControl control;
        EXPECT_TRUE(control.BeginCommit());
        EXPECT_FALSE(control.Cancel());
        EXPECT_FALSE(control.StopRequested());
        control.EndCommit(); // rolled back to be tried again: a cancel now counts
        EXPECT_TRUE(control.Cancel());
        EXPECT_FALSE(control.BeginCommit());
    }
}

} // namespace
