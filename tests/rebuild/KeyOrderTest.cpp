// Key order through a real driver's SQLStatistics (Debian's SQLite driver,
// which numbers KEY_SEQ by column position), the choice of the key's index
// where another unique index holds the same columns, and what the run falls
// back to when the key's index cannot be found or told.
#include "rebuild/read/KeyOrder.h"
#include "rebuild/read/DriverIdentity.h"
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
                  "CREATE TABLE w (p INT, q INT, PRIMARY KEY (q, p)) WITHOUT ROWID",
                  // Beside each key (b, a), a unique index of its columns in column order:
                  // one made apart, one declared before the key (so SQLite's first
                  // automatic index is not the key's), one in a table without rowid.
                  "CREATE TABLE apart (a INT, b INT, PRIMARY KEY (b, a))",
                  "CREATE UNIQUE INDEX a_ab ON apart (a, b)",
                  "CREATE TABLE before (a INT, b INT, UNIQUE (a, b), PRIMARY KEY (b, a))",
                  "CREATE TABLE norowid (a INT, b INT, PRIMARY KEY (b, a), UNIQUE (a, b)) "
                  "WITHOUT ROWID",
                  // Two unique indexes in the key's own order.
                  "CREATE TABLE same (a INT, b INT, PRIMARY KEY (b, a))",
                  "CREATE UNIQUE INDEX same_ba ON same (b, a)"})};
    const DriverIdentity sqlite = IdentifyDriver(source.dbc());
    const DriverIdentity unknown{"libunknownodbc.so", "01.00"};

    std::string notice = "(not set)";
    std::vector<std::string> order(const std::string& table, std::vector<KeyColumn> rows) {
        return order(table, std::move(rows), sqlite);
    }
    std::vector<std::string> order(const std::string& table, std::vector<KeyColumn> rows,
                                   const DriverIdentity& driver) {
        return KeyColumnsInKeyOrder(source.stmt(), {table, "", ""}, std::move(rows), "", driver,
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
        bool listedDriver;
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
        // The key's own index, not the other unique index of its columns.
        {"apart", {{"a", 1}, {"b", 2}}, true, {"b", "a"}},
        {"before", {{"a", 1}, {"b", 2}}, true, {"b", "a"}},
        {"norowid", {{"a", 1}, {"b", 2}}, true, {"b", "a"}},
        {"same", {{"a", 1}, {"b", 2}}, true, {"b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_THAT(order(c.table, c.rows, c.listedDriver ? sqlite : unknown),
                    ElementsAreArray(c.expected));
        EXPECT_EQ(notice, "");
    }
}

// A driver whose engine cannot be asked, with two unique indexes of the key's
// columns in different orders: the order is not known, and the run says so
// rather than take either.
TEST_F(KeyOrder, TwoIndexesInDifferentOrdersAndNoWayToTellSaySo) {
    EXPECT_THAT(order("apart", {{"a", 1}, {"b", 3}}, unknown), ElementsAre("a", "b"));
    EXPECT_THAT(notice, HasSubstr("A ordem das colunas da chave da tabela apart não é conhecida: "
                                  "os índices únicos "));
    EXPECT_THAT(notice, HasSubstr("a_ab"));
    EXPECT_THAT(notice, HasSubstr("sqlite_autoindex_apart_1"));
    EXPECT_THAT(notice, HasSubstr(" têm essas colunas em ordens diferentes e não se sabe qual é o "
                                  "da chave; gravada na ordem de KEY_SEQ."));
}

// The catalogue call itself fails (the SQLite driver refuses a table name
// that is a pattern): KEY_SEQ order, and the driver's words on a line of
// their own after the Portuguese sentence.
TEST_F(KeyOrder, FailedIndexListingKeepsKeySeqOrderWithTheDiagnosticBelow) {
    EXPECT_THAT(order("%", {{"c", 1}, {"a", 2}, {"b", 3}}), ElementsAre("c", "a", "b"));
    const std::string sentence = "A ordem das colunas da chave da tabela % não pôde ser "
                                 "confirmada; gravada na ordem de KEY_SEQ.\n";
    ASSERT_THAT(notice, ::testing::StartsWith(sentence));
    EXPECT_THAT(notice.substr(sentence.size()), HasSubstr("[SQLite]")) << notice;
}

TEST(KeyIndexAmong, PicksTheKeysIndexOrNone) {
    const UniqueIndex ab{"a_ab", {"a", "b"}}, ba{"z_ba", {"b", "a"}}, ba2{"ba2", {"b", "a"}};
    const struct {
        const char* name;
        std::vector<UniqueIndex> candidates;
        std::string keyName;
        std::string engineSays;
        std::optional<std::size_t> expected;
        bool engineAsked;
    } cases[] = {
        {"none", {}, "", "z_ba", std::nullopt, false},
        {"one", {ab}, "PRIMARY", "", 0, false},
        {"all in one order", {ba, ba2}, "", "", 0, false},
        {"named by PK_NAME", {ab, ba}, "z_ba", "a_ab", 1, false},
        {"PK_NAME names none, the engine does", {ab, ba}, "PRIMARY", "z_ba", 1, true},
        {"the engine names another index", {ab, ba}, "", "uq_x", std::nullopt, true},
        {"nothing tells", {ab, ba}, "", "", std::nullopt, true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        const auto chosen = KeyIndexAmong(c.candidates, c.keyName, [&] {
            asked = true;
            return c.engineSays;
        });
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_EQ(asked, c.engineAsked) << c.name;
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
