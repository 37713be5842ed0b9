// The main window's key database commands with the key tables on a PostgreSQL
// or MariaDB server: "&Atualizar..." writes the key table there, "&Remover "
// asks naming the server (never its password) and drops the registered
// systems' key tables only, as the command line's remove does.
#include "app/frmMain.h"
#include "core/Geral.h"
#include "harness/TcpRelay.h"
#include "keydb/ServerKeyStore.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildWindowFixture.h"
#include "tests/support/KeyServers.h"
#include "tests/support/MariaServer.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSandbox.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

using namespace qdb;
using namespace qdb::test;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class KeyServerWindows : public RebuildWindowTest, public testing::WithParamInterface<bool> {
protected:
    KeyServerWindows() : RebuildWindowTest(false) {} // no file: the server holds the key tables

    KeyServer server = keyServer(GetParam());
    std::string source = PgServer::createDatabase("origem");
    // Criar too: a server stays the key database past Remover, so Criar is
    // the way from it to another server or to a file.
    const std::vector<bool> present{true, true, true, true};

    void SetUp() override {
        RebuildWindowTest::SetUp();
        PgServer::psql(source, "CREATE TABLE clientes (codigo integer PRIMARY KEY, nome text);"
                               "CREATE TABLE parcelas (numero integer, parcela integer,"
                               "                       PRIMARY KEY (parcela, numero));");
        fx.registerSystem("Vendas", PgServer::connectString(source));
        fx.settings.SaveSetting("Sorvane", "Connect", "VadidiZU Connect String", server.writer);
        showMain();
        // As the start-up enables the menus.
        main->SetKeyDatabaseMenus(CheckKeyDatabaseAtStartup(fx.settings).present());
    }
    void withReader() {
        fx.settings.SaveSetting("Sorvane", "Connect", "VadidiZU Reader Connect String",
                                server.reader);
    }

    // One statement on the key tables' database as its administrator, rows as "a|b|c".
    std::string onServer(const std::string& sql) const {
        if (GetParam())
            return PgServer::psql(server.database, sql);
        std::string rows = MariaServer::sql(sql, server.database);
        std::replace(rows.begin(), rows.end(), '\t', '|');
        return rows;
    }
    std::string keyRows(const std::string& table) const {
        return onServer("SELECT TRIM(TABELA), TRIM(CAMPO), ORDEM FROM " + table + " ORDER BY 1, 2");
    }
    std::string tables() const {
        return onServer(GetParam() ? "SELECT upper(tablename) FROM pg_tables "
                                     "WHERE schemaname = 'public' ORDER BY 1"
                                   : "SHOW TABLES");
    }
    std::vector<bool> menus() const {
        std::vector<bool> state;
        for (const char* name :
             {"mnuAtualizarMDB", "mnuCriarMDB", "mnuRemoverMDB", "mnuCompactarMDB"})
            state.push_back(main->findChild<QAction*>(name)->isEnabled());
        return state;
    }
    // "&Remover " until its server calls, away from the window's thread, have ended.
    void remover() const {
        main->findChild<QAction*>("mnuRemoverMDB")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->keyServerBusy(); }, 60000));
    }
    // Every box shown and the error log.
    void expectNoPassword() const {
        for (const std::string& text : boxes.texts())
            EXPECT_THAT(text, Not(HasSubstr(kKeyServerPassword)));
        EXPECT_THAT(readFile(TestSandbox::instance().errorLog()),
                    Not(HasSubstr(kKeyServerPassword)));
    }

    static constexpr char kRows[] = "clientes|codigo|1\nparcelas|numero|2\nparcelas|parcela|1\n";
};

TEST_P(KeyServerWindows, RebuildWritesTheKeyTableOnTheServer) {
    withReader();
    EXPECT_EQ(menus(), present);
    rebuildFirstSystem();
    EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!"));
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
    EXPECT_EQ(fx.pkConnectString("Vendas"), server.reader);
    EXPECT_FALSE(std::filesystem::exists(fx.keyFile())) << "a file written besides";
    expectNoPassword();
}

// Without a reader the family's programs get the writer's string without its
// password, and the notice that says so goes to the log, not into a box.
TEST_P(KeyServerWindows, WithoutAReaderTheNoticeIsLoggedAndNoPasswordIsStored) {
    rebuildFirstSystem();
    EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!"));
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
    EXPECT_THAT(readFile(TestSandbox::instance().errorLog()),
                HasSubstr("os programas do sistema precisam de credenciais próprias"));
    EXPECT_THAT(fx.pkConnectString("Vendas"), Not(HasSubstr(kKeyServerPassword)));
    EXPECT_THAT(readFile(TestSandbox::instance().settingsFile()),
                Not(HasSubstr(std::string("PK Connect String=") + server.writer)));
    expectNoPassword();
}

TEST_P(KeyServerWindows, RemoverAsksNamingTheServerAndDropsOnlyTheSystemsKeyTables) {
    withReader();
    rebuildFirstSystem();
    ASSERT_EQ(keyRows("VENDASPK"), kRows);
    onServer(GetParam() ? "CREATE TABLE outrapk (x integer)" : "CREATE TABLE OUTRAPK (x INT)");
    boxes.shown.clear();

    remover(); // Enter: "Não"
    ASSERT_EQ(boxes.shown.size(), 1u);
    const MessageRequest& question = boxes.shown[0];
    EXPECT_THAT(question.text.toStdString(),
                MatchesRegex("Deseja realmente apagar as tabelas de Primary Keys do servidor \\(" +
                             server.engine + " [0-9.]+, " + server.database +
                             " em 127.0.0.1\\)\\?"));
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.icon, MsgIcon::Question);
    EXPECT_EQ(question.defaultAnswer, MsgAnswer::No);
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
    EXPECT_EQ(fx.pkConnectString("Vendas"), server.reader);

    boxes.answers = {MsgAnswer::Yes};
    remover();
    EXPECT_EQ(boxes.shown.size(), 2u) << "a box after the question: " << boxes.texts().back();
    EXPECT_EQ(tables(), "OUTRAPK\n");
    EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
    EXPECT_EQ(fx.settings.GetSetting("Vendas", "Connect", "Connect String", ""),
              PgServer::connectString(source));
    // The server stays the key database, as the next start finds it.
    EXPECT_EQ(ConfiguredKeyServer(fx.settings), server.writer);
    EXPECT_EQ(menus(), present);
    expectNoPassword();

    // And a rebuild writes there again.
    boxes.shown.clear();
    rebuildFirstSystem();
    EXPECT_THAT(boxes.texts(), ElementsAre("Atualização efetuada!"));
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
}

// Where the file's run names VADIDIZU.MDB, the server's names the server:
// what the connect string says first, the engine it found once connected.
TEST_P(KeyServerWindows, TheRunNamesTheServerWithoutItsPassword) {
    RecordingProgress progress;
    RecordingReporter reporter;
    RebuildRun run(fx.settings, reporter, progress, "Vendas", fx.keyDir, false);
    run.ExecutaAtualizacao();
    ASSERT_TRUE(run.Sucesso());
    std::vector<std::string> messages;
    for (const ProgressEvent& event : progress.events)
        if (event.kind == ProgressEvent::Message && !event.text.empty())
            messages.push_back(event.text);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Conectando com o servidor (" + server.engine + ", " + server.database +
                               " em 127.0.0.1) ...");
    for (const std::string& message : messages) {
        EXPECT_THAT(message, Not(HasSubstr(".MDB")));
        EXPECT_THAT(message, Not(HasSubstr(kKeyServerPassword)));
    }
}

// A host that takes the connection and never answers is given up on after
// the key server's login timeout (MariaDB's driver keeps it for the TCP
// connect only, not its handshake), and said without the password.
TEST(KeyServerLogin, ASilentHostIsGivenUpOnAtTheLoginTimeout) {
    for (const bool postgres : {true, false}) {
        SCOPED_TRACE(postgres ? "PostgreSQL" : "MariaDB");
        const KeyServer server = keyServer(postgres);
        const int serverPort = postgres ? PgServer::port() : MariaServer::port();
        harness::TcpRelay relay(serverPort, {}, harness::TcpRelay::Mode::Silent);
        std::string writer = server.writer;
        const std::string port = "Port=" + std::to_string(serverPort);
        writer.replace(writer.find(port), port.size(), "Port=" + std::to_string(relay.port()));
        ServerKeyStore store(writer, "", 1);
        const KeyStore::Connected connected = store.Connect();
        EXPECT_FALSE(connected.ok);
        EXPECT_GE(relay.accepted(), 1);
        EXPECT_THAT(connected.reason, AnyOf(HasSubstr("timeout"), HasSubstr("Lost connection")));
        EXPECT_THAT(connected.reason, Not(HasSubstr(kKeyServerPassword)));
    }
}

// A server that does not answer: each command says so in a box, without the
// password, and changes nothing.
TEST_P(KeyServerWindows, AServerThatDoesNotAnswerIsSaidInABox) {
    fx.settings.SaveSetting("Vendas", "Connect", "PK Connect String", "anterior");
    std::string wrong = server.writer;
    const std::string database = "Database=" + server.database;
    wrong.replace(wrong.find(database), database.size(), "Database=naoexiste");
    fx.settings.SaveSetting("Sorvane", "Connect", "VadidiZU Connect String", wrong);
    const struct {
        const char* command;
        std::function<void()> give;
    } commands[] = {
        {"Remover", [&] { remover(); }},
        {"Atualizar", [&] { rebuildFirstSystem(); }},
    };
    for (const auto& [command, give] : commands) {
        SCOPED_TRACE(command);
        boxes.shown.clear();
        boxes.answers = {MsgAnswer::Yes};
        give();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_THAT(boxes.shown[0].text.toStdString(),
                    StartsWith("Não foi possível conectar com o servidor (" + server.engine +
                               ", naoexiste em 127.0.0.1)\n"));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
        EXPECT_EQ(fx.pkConnectString("Vendas"), "anterior");
        expectNoPassword();
    }
}

// A server that holds Remover's calls (the link taken, nothing answered)
// holds them only: the window repaints and takes input meanwhile under the
// busy cursor, no other key database command starts, and a close waits for
// the call (bounded by the login timeout), so that the removal is never cut
// halfway: the tables dropped and every "PK Connect String" cleared.
TEST_P(KeyServerWindows, RemoverKeepsTheWindowRunningWhileTheServerHoldsIt) {
    withReader();
    rebuildFirstSystem();
    ASSERT_EQ(keyRows("VENDASPK"), kRows);
    harness::TcpRelay relay(GetParam() ? PgServer::port() : MariaServer::port(), {},
                            harness::TcpRelay::Mode::Hold);
    fx.settings.SaveSetting("Sorvane", "Connect", "VadidiZU Connect String",
                            WithPort(server.writer, relay.port()));
    auto* bancoPKs = main->findChild<QMenu*>("mnuBancoPKs")->menuAction();
    auto* remove = main->findChild<QAction*>("mnuRemoverMDB");
    auto windowRuns = [&] {
        bool fired = false;
        QTimer::singleShot(0, main.get(), [&] { fired = true; });
        return QTest::qWaitFor([&] { return fired; });
    };
    boxes.shown.clear();
    boxes.answers = {MsgAnswer::Yes};
    // Asked, the removal's own connect is held in turn.
    boxes.whileShown = [&] { relay.setMode(harness::TcpRelay::Mode::Hold); };

    remove->trigger(); // the server described first
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() >= 1; }));
    EXPECT_TRUE(windowRuns()) << "the window's thread waits";
    EXPECT_TRUE(main->keyServerBusy());
    EXPECT_FALSE(bancoPKs->isEnabled());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    remove->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.shown.empty());
    relay.setMode(harness::TcpRelay::Mode::Pass);

    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() >= 2; }, 60000));
    ASSERT_EQ(boxes.shown.size(), 1u) << "one question";
    EXPECT_THAT(boxes.texts()[0], StartsWith("Deseja realmente apagar"));
    EXPECT_TRUE(windowRuns()) << "the window's thread waits";
    EXPECT_FALSE(bancoPKs->isEnabled());
    EXPECT_FALSE(main->close()) << "closed halfway through the removal";
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
    relay.setMode(harness::TcpRelay::Mode::Pass);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 60000))
        << "the close waited for the removal, then left";
    EXPECT_EQ(boxes.shown.size(), 1u) << boxes.texts().back();
    EXPECT_EQ(relay.accepted(), 2) << "a second Remover was started";
    EXPECT_EQ(tables(), "");
    EXPECT_EQ(fx.pkConnectString("Vendas"), "(none)");
    EXPECT_FALSE(QApplication::overrideCursor());
}

// Closed while the server is described, Remover asks nothing and the window
// leaves once the call has ended.
TEST_P(KeyServerWindows, AWindowClosedWhileRemoverDescribesTheServerAsksNothing) {
    withReader();
    rebuildFirstSystem();
    harness::TcpRelay relay(GetParam() ? PgServer::port() : MariaServer::port(), {},
                            harness::TcpRelay::Mode::Hold);
    fx.settings.SaveSetting("Sorvane", "Connect", "VadidiZU Connect String",
                            WithPort(server.writer, relay.port()));
    boxes.shown.clear();
    main->findChild<QAction*>("mnuRemoverMDB")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() >= 1; }));
    EXPECT_FALSE(main->close());
    relay.setMode(harness::TcpRelay::Mode::Pass);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 60000));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts()[0];
    EXPECT_EQ(keyRows("VENDASPK"), kRows);
    EXPECT_EQ(fx.pkConnectString("Vendas"), server.reader);
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyServerWindows, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PostgreSQL" : "MariaDB";
                         });

} // namespace
