// The scoped transaction through the real unixODBC and Debian's SQLite ODBC driver.
#include "odbc/Transaction.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace modQODBC;
using qdb::test::TestSandbox;

namespace {

// Checks that inserts made inside a scoped transaction disappear when the scope ends without a
// commit and stay when it was committed. Each test starts with a new database file holding an
// empty table t, opened through the session under test. Results are read over a second connection,
// which sees committed rows only, so a row still pending in the first session cannot pass for a
// stored one.
class OdbcTransaction : public testing::Test {
protected:
    void SetUp() override {
        // A file left by the previous test would make CREATE TABLE fail; removing one that does
        // not exist is no error.
        std::filesystem::remove(file);
        ASSERT_TRUE(session.Open(connectString, text)) << text;
        exec(session, "CREATE TABLE t (x INTEGER)");
    }

    static void exec(Session& on, const std::string& sql) {
        bool moreData = false;
        std::string error;
        ASSERT_TRUE(ODBCExecDirect(on.Statement(), sql, error, moreData)) << sql << ": " << error;
        ODBCCloseStmt(on.Statement(), error);
    }

    // The rows of t as another connection sees them.
    std::string rowsSeenByAnother() {
        Session other;
        EXPECT_TRUE(other.Open(connectString, text)) << text;
        bool moreData = false;
        std::string rows;
        EXPECT_TRUE(
            ODBCExecDirect(other.Statement(), "SELECT x FROM t ORDER BY x", text, moreData));
        while (ODBCFetch(other.Statement(), text) == 1) {
            std::string value;
            bool isNull = false;
            ODBCGetText(other.Statement(), 1, value, isNull, text);
            rows += value + ";";
        }
        return rows;
    }

    // connectString is built from file, so file must stay declared before it.
    const std::string file = (TestSandbox::instance().root() / "transaction.db").string();
    const std::string connectString =
        std::string("Driver={") + TestSandbox::kSqliteDriver + "};Database=" + file;
    Session session;
    std::string text;
};

TEST_F(OdbcTransaction, LeftWithoutACommitItIsRolledBack) {
    {
        Transaction transaction(session, text);
        ASSERT_TRUE(transaction.Begun()) << text;
        exec(session, "INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(rowsSeenByAnother(), "");
    // Autocommit again: a statement after it stands at once.
    exec(session, "INSERT INTO t VALUES (2)");
    // The single row 2 shows two things: row 1 was undone, and row 2 was stored without a commit.
    EXPECT_EQ(rowsSeenByAnother(), "2;");
}

TEST_F(OdbcTransaction, ACommittedOneStandsAndTheDestructorLeavesIt) {
    {
        Transaction transaction(session, text);
        ASSERT_TRUE(transaction.Begun()) << text;
        exec(session, "INSERT INTO t VALUES (1)");
        exec(session, "INSERT INTO t VALUES (2)");
        EXPECT_TRUE(transaction.Commit(text)) << text;
    }
    // Runs after the destructor, so row 3 also shows that autocommit is back after a commit.
    exec(session, "INSERT INTO t VALUES (3)");
    EXPECT_EQ(rowsSeenByAnother(), "1;2;3;");
}

TEST_F(OdbcTransaction, OnAClosedSessionNothingBeginsAndNothingCommits) {
    session.Close();
    ODBCError error;
    Transaction transaction(session, error);
    EXPECT_FALSE(transaction.Begun());
    EXPECT_FALSE(error.text.empty());
    EXPECT_FALSE(transaction.Commit(error));
}

} // namespace
