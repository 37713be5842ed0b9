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
    bool prepared = false;
    std::thread preparing([&] {
        const CallWatch::ThreadScope scope(&watch);
        std::string failure;
        prepared = ODBCPrepare(stmt, "SELECT a FROM t WHERE a = ?", failure);
    });
    // The prepare is listed while the link holds it, or never.
    std::optional<CallWatch::Call> seen;
    for (int i = 0; i < 1000 && !seen; ++i) {
        seen = watch.Oldest();
        if (!seen)
            std::this_thread::sleep_for(10ms);
    }
    relay.setMode(TcpRelay::Mode::Pass);
    preparing.join();
    ASSERT_TRUE(seen) << "the prepare never reached the watch";
    EXPECT_EQ(seen->kind, CallWatch::Kind::Statement);
    EXPECT_EQ(seen->statement, stmt);
    EXPECT_TRUE(prepared);
    EXPECT_FALSE(watch.Oldest()) << "listed only while it waits";
}

} // namespace
