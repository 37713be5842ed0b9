// A MariaDB user (or its role) with SELECT on only some columns of a table:
// the server then shows it only those columns (information_schema.COLUMNS, so
// odbc-mariadb's SQLPrimaryKeys) and only the indexes all of whose columns it
// sees (STATISTICS). Where that hides part of the key, or leaves it unknown
// whether there is one, the run fails naming the table, by every method (auto
// after trying the table per table), and the check does not call the key
// table current; where the user sees the key whole, the key table is right.
#include "rebuild/run/KeyTableCheck.h"
#include "rebuild/run/RebuildRun.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/rebuild/RunComparison.h"
#include "tests/support/MariaServer.h"
#include "tests/support/Seams.h"

#include <thread>

#include <gmock/gmock.h>

using namespace qdb;
using namespace qdb::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// t's key is its second and first columns; w's its first; p has no primary
// key but a UNIQUE index of NOT NULL columns the server promotes to it.
constexpr char kSchema[] = R"sql(
CREATE TABLE t (a INT, b INT, c INT, PRIMARY KEY (b, a));
CREATE TABLE w (a INT PRIMARY KEY, x INT);
CREATE TABLE p (a INT NOT NULL, b INT, UNIQUE KEY pa (a));
CREATE TABLE outra (id INT PRIMARY KEY);
)sql";

const char kHidden[] = "O usuário do Banco de Dados origem não vê todas as colunas desta tabela";

class ColumnPrivilegesMariaDb : public ::testing::Test {
protected:
    RebuildFixture fx;
    std::string db = MariaServer::createDatabase("colunas");
    int users = 0;

    void SetUp() override { MariaServer::sql(kSchema, db); }

    // A system whose user has SELECT on outra and what grants gives it (each
    // "%s" the database); through a default role when byRole.
    std::string registerSystem(const std::string& grants, bool byRole = false) {
        const std::string name = db + "_" + std::to_string(++users);
        const std::string grantee = byRole ? "`" + name + "_r`" : "'" + name + "'@'127.0.0.1'";
        std::string sql = "CREATE USER '" + name + "'@'127.0.0.1';\n";
        if (byRole)
            sql += "CREATE ROLE " + grantee + "; GRANT " + grantee + " TO '" + name +
                   "'@'127.0.0.1'; SET DEFAULT ROLE " + grantee + " FOR '" + name +
                   "'@'127.0.0.1';\n";
        sql += "GRANT SELECT ON `" + db + "`.outra TO " + grantee + ";\n";
        std::string text = grants;
        for (std::size_t at; (at = text.find("%s")) != std::string::npos;)
            text.replace(at, 2, "`" + db + "`");
        sql += "GRANT " + text + " TO " + grantee + ";\n";
        MariaServer::sql(sql);
        const std::string system = "Colunas" + std::to_string(users);
        fx.registerSystem(system, MariaServer::connectString(db, name), "", db);
        return system;
    }
};

constexpr CatalogMethod kMethods[] = {CatalogMethod::PerTable, CatalogMethod::Dictionary,
                                      CatalogMethod::Auto};

TEST_F(ColumnPrivilegesMariaDb, KeySeenWholeIsRead) {
    const struct {
        const char* label;
        std::string grants;
        std::vector<KeyRow> rows;
    } cases[] = {
        {"the whole table", "SELECT ON %s.t", {{"t", "b", 1}, {"t", "a", 2}}},
        {"the key's columns", "SELECT (a, b) ON %s.t", {{"t", "b", 1}, {"t", "a", 2}}},
        {"a one-column key", "SELECT (a) ON %s.w", {{"w", "a", 1}}},
        {"a promoted key, whole table", "SELECT ON %s.p", {{"p", "a", 1}}},
    };
    for (const auto& c : cases) {
        const std::string system = registerSystem(c.grants);
        std::vector<KeyRow> expected = c.rows;
        expected.emplace_back("outra", "id", 1);
        for (const CatalogMethod method : kMethods) {
            for (const int connections : {1, 2}) {
                SCOPED_TRACE(std::string(c.label) + ", " + CatalogMethodName(method) + ", " +
                             std::to_string(connections));
                const RunOutcome run = rebuildWith(fx, system, connections, false, {}, method);
                EXPECT_TRUE(run.success);
                EXPECT_THAT(run.reports, IsEmpty());
                EXPECT_THAT(run.notices, IsEmpty());
                EXPECT_EQ(sorted(run.rows), sorted(expected));

                RecordingProgress progress;
                RecordingReporter reporter;
                const KeyTableCheckResult check =
                    CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, false,
                                  connections, {}, method);
                EXPECT_EQ(check.status, KeyTableCheckResult::Current);
                EXPECT_THAT(reporter.reports, IsEmpty());
            }
        }
    }
}

TEST_F(ColumnPrivilegesMariaDb, KeyNotSeenWholeFailsNamingTheTable) {
    const struct {
        const char* label;
        std::string grants;
        bool byRole;
        const char* table;
    } cases[] = {
        {"part of the key", "SELECT (a, c) ON %s.t", false, "t"},
        {"none of the key", "SELECT (c) ON %s.t", false, "t"},
        {"none of a one-column key", "SELECT (x) ON %s.w", false, "w"},
        {"part of the key, through a role", "SELECT (a, c) ON %s.t", true, "t"},
        // Whether the index it sees is the key the server promoted cannot be told.
        {"a promoted key's columns", "SELECT (a) ON %s.p", false, "p"},
    };
    for (const auto& c : cases) {
        const std::string system = registerSystem(c.grants, c.byRole);
        const std::vector<KeyRow> before = fx.seedEarlierRun(system);
        const std::string failure = "Não foi possível obter as Primary Keys da tabela " +
                                    std::string(c.table) + " do sistema " + system + "\n\n";
        for (const CatalogMethod method : kMethods) {
            for (const int connections : {1, 2}) {
                SCOPED_TRACE(std::string(c.label) + ", " + CatalogMethodName(method) + ", " +
                             std::to_string(connections));
                const RunOutcome run = rebuildWith(fx, system, connections, false, {}, method);
                EXPECT_FALSE(run.success);
                EXPECT_THAT(run.reports, ElementsAre(StartsWith(failure + kHidden)));
                if (method == CatalogMethod::Auto)
                    EXPECT_THAT(run.notices,
                                ElementsAre(HasSubstr("da tabela " + std::string(c.table) +
                                                      " não pôde ser lida do dicionário")));
                else
                    EXPECT_THAT(run.notices, IsEmpty());
                EXPECT_EQ(fx.keyRows(RebuildRun::KeyTableName(system)), before);
                EXPECT_EQ(fx.pkConnectString(system), "anterior");

                RecordingProgress progress;
                RecordingReporter reporter;
                const KeyTableCheckResult check =
                    CheckKeyTable(fx.settings, reporter, progress, system, fx.keyDir, false,
                                  connections, {}, method);
                EXPECT_EQ(check.status, KeyTableCheckResult::Unreadable);
                EXPECT_THAT(reporter.reports, ElementsAre(StartsWith(failure + kHidden)));
            }
        }
    }
}

// The look at what the user sees comes after the listing: a table dropped in
// between hides nothing, and is read as before (no key).
TEST_F(ColumnPrivilegesMariaDb, TableDroppedSinceTheListingIsNoFailure) {
    const std::string system = registerSystem("SELECT ON %s.*");
    for (const CatalogMethod method : kMethods) {
        SCOPED_TRACE(CatalogMethodName(method));
        MariaServer::sql("CREATE TABLE sai (x INT)", db);
        HeldSeam listed("pass.listed");
        RunOutcome run;
        std::thread rebuild([&] { run = rebuildWith(fx, system, 1, false, {}, method); });
        ASSERT_TRUE(listed.awaitReached());
        MariaServer::sql("DROP TABLE sai", db);
        listed.release();
        rebuild.join();
        EXPECT_TRUE(run.success);
        EXPECT_THAT(run.reports, IsEmpty());
        EXPECT_EQ(
            sorted(run.rows),
            sorted(
                {{"outra", "id", 1}, {"p", "a", 1}, {"t", "b", 1}, {"t", "a", 2}, {"w", "a", 1}}));
    }
}

} // namespace
