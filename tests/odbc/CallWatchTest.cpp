// The wrappers report a call that waits on its source to the watch of their
// thread, so that a run's limits and its stop reach it: here MariaDB's driver,
// which sends the statement to the server in SQLPrepare, over a link that
// holds.
#include "odbc/CallWatch.h"
#include "harness/TcpRelay.h"
#include "odbc/modQODBC.h"
#include "tests/support/MariaServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace modQODBC;
using namespace std::chrono_literals;
using qdb::harness::TcpRelay;
using qdb::test::MariaServer;

namespace {

TEST(CallWatch, APrepareThatWaitsOnTheSourceIsWatched) {
    const std::string database = MariaServer::createDatabase("watch");
    MariaServer::sql("CREATE TABLE t (a int)", database);
    TcpRelay relay(MariaServer::port());
    std::string cs = MariaServer::connectString(database);
    const std::string port = "Port=" + std::to_string(MariaServer::port());
    cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(relay.port()));

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    HandleGuard guard(env, dbc, stmt);
    std::string error;
    ASSERT_TRUE(ODBCAllocEnv(env, error) && ODBCAllocConnect(env, dbc, error)) << error;
    ASSERT_TRUE(ODBCDriverConnect(dbc, cs, error)) << error;
    ASSERT_TRUE(ODBCAllocStmt(dbc, stmt, error)) << error;

    relay.setMode(TcpRelay::Mode::Hold);
    CallWatch watch;
    watch.SetLimits({0, 60});
    // Told when a call is listed that has a limit: the prepare, the thread's only call.
    std::promise<void> listed;
    std::once_flag once;
    watch.SetOnCall([&] { std::call_once(once, [&] { listed.set_value(); }); });
    ASSERT_FALSE(watch.NextPastLimit(0s)) << "nothing listed yet";
    bool prepared = false;
    std::thread preparing([&] {
        const CallWatch::ThreadScope scope(&watch);
        std::string failure;
        prepared = ODBCPrepare(stmt, "SELECT a FROM t WHERE a = ?", failure);
    });
    // The prepare is listed while the link holds it, or never.
    const bool reached = listed.get_future().wait_for(60s) == std::future_status::ready;
    const std::optional<CallWatch::Clock::time_point> due = watch.NextPastLimit(0s);
    relay.setMode(TcpRelay::Mode::Pass);
    preparing.join();
    ASSERT_TRUE(reached) << "the prepare never reached the watch";
    ASSERT_TRUE(due);
    EXPECT_GT(*due, CallWatch::Clock::now() + 30s) << "listed with a statement's limit (60 s)";
    EXPECT_TRUE(prepared);
    EXPECT_FALSE(watch.NextPastLimit(0s)) << "listed only while it waits";
}

} // namespace
