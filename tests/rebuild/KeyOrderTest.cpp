// Key order through a real driver's SQLStatistics (Debian's SQLite driver,
// which numbers KEY_SEQ by column position), and what the run falls back to
// when no unique index holds exactly the key's columns.
#include "rebuild/KeyOrder.h"
#include "rebuild/DriverIdentity.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/TestSandbox.h"

#include <sql.h>
#include <sqlext.h>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

class SqliteConnection {
public:
    explicit SqliteConnection(const std::string& connectString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        connected_ =
            SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connectString.c_str(), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    }
    ~SqliteConnection() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    bool connected() const { return connected_; }
    SQLHDBC dbc() const { return dbc_; }
    SQLHSTMT stmt() const { return stmt_; }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
};

class KeyOrder : public ::testing::Test {
protected:
    SqliteConnection source{sandboxSqliteSource(
        "ordem", {"CREATE TABLE itens (c INT, a INT, b INT, x TEXT, PRIMARY KEY (b, c, a))",
                  "CREATE TABLE par (p INT NOT NULL, q INT NOT NULL, r INT, UNIQUE (r, q))",
                  "CREATE TABLE w (p INT, q INT, PRIMARY KEY (q, p)) WITHOUT ROWID"})};

    std::string notice = "(not set)";
    std::vector<std::string> order(const std::string& table, std::vector<KeyColumn> rows,
                                   bool byPosition = true) {
        return KeyColumnsInKeyOrder(source.stmt(), {"", "", table}, std::move(rows), "", byPosition,
                                    notice);
    }
};

TEST_F(KeyOrder, TheSqliteDriverIsKnownToNumberByColumnPosition) {
    ASSERT_TRUE(source.connected());
    const DriverIdentity driver = IdentifyDriver(source.dbc());
    EXPECT_THAT(driver.name, HasSubstr("sqlite3odbc"));
    EXPECT_FALSE(driver.version.empty());
    EXPECT_TRUE(NumbersKeyByColumnPosition(driver));
    EXPECT_FALSE(NumbersKeyByColumnPosition({"psqlodbca.so", "16.00.0000"}));
}

TEST_F(KeyOrder, UniqueIndexWithTheKeysColumnsGivesTheOrder) {
    const struct {
        const char* table;
        std::vector<KeyColumn> rows; // as the driver gives them
        bool byPosition;
        std::vector<std::string> expected;
    } cases[] = {
        {"itens", {{"c", 1}, {"a", 2}, {"b", 3}}, true, {"b", "c", "a"}},
        {"w", {{"p", 1}, {"q", 2}}, true, {"q", "p"}},
        // KEY_SEQ with a gap: not trusted even from a driver not listed.
        {"itens", {{"c", 1}, {"a", 2}, {"b", 4}}, false, {"b", "c", "a"}},
        // 1..n from a driver not listed is taken as it stands.
        {"itens", {{"a", 1}, {"b", 2}, {"c", 3}}, false, {"a", "b", "c"}},
        // One column: nothing to order, whatever KEY_SEQ says.
        {"itens", {{"b", 3}}, true, {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_THAT(order(c.table, c.rows, c.byPosition), ElementsAreArray(c.expected));
        EXPECT_EQ(notice, "");
    }
}

// No unique index holds exactly these columns: KEY_SEQ order, renumbered by
// the caller, and a notice that says so.
TEST_F(KeyOrder, NoMatchingIndexKeepsKeySeqOrderAndSaysSo) {
    EXPECT_THAT(order("par", {{"q", 2}, {"p", 1}}), ElementsAre("p", "q"));
    EXPECT_EQ(notice, "A ordem das colunas da chave da tabela par não pôde ser confirmada (nenhum "
                      "índice único tem exatamente essas colunas); gravada na ordem de KEY_SEQ.");
    // The statement is free again for the next table.
    EXPECT_THAT(order("itens", {{"c", 1}, {"a", 2}, {"b", 3}}), ElementsAre("b", "c", "a"));
}

} // namespace
