// The key rows' writer on each key database (the file, PostgreSQL, MariaDB):
// rows sent many to a call come out whole and in order, as one a call does;
// a row that fails, wherever it stands in its call, is told with its own
// table and leaves the previous key table; the statement serves the store's
// next statements after it.
#include "keydb/KeyRowsInsert.h"
#include "core/SettingsStore.h"
#include "keydb/FileKeyStore.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/ServerKeyStore.h"
#include "tests/support/KeyServers.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

using namespace qdb;
using qdb::test::TestSandbox;
using testing::HasSubstr;

namespace {

enum class Store { File, PostgreSQL, MariaDB };

std::unique_ptr<KeyStore> makeStore(Store kind) {
    if (kind == Store::File) {
        static int folders = 0;
        SettingsStore settings(TestSandbox::instance().settingsFile());
        const std::string dir =
            TestSandbox::instance().makeDir("linhas" + std::to_string(++folders)).string() + "/";
        EXPECT_TRUE(CreateKeyDatabase(settings, dir).ok);
        return std::make_unique<FileKeyStore>(dir);
    }
    return std::make_unique<ServerKeyStore>(test::keyServer(kind == Store::PostgreSQL).writer, "");
}

// count rows of tables of one to three key columns; the row at longAt (if
// any) of a table whose name is over TABELA's 40 characters.
std::vector<KeyTableRow> keyRows(std::size_t count, std::size_t longAt = SIZE_MAX) {
    std::vector<KeyTableRow> rows;
    for (int table = 0; rows.size() < count; ++table)
        for (int column = 1; column <= 1 + table % 3 && rows.size() < count; ++column) {
            std::string name = "tabela_" + std::to_string(table);
            if (rows.size() == longAt)
                name = "nome_longo_demais_para_tabela_" + std::string(20, 'x');
            rows.push_back(
                {name, "coluna_" + std::to_string(column), static_cast<std::int16_t>(column)});
        }
    return rows;
}

KeyRows packed(const std::vector<KeyTableRow>& rows) {
    KeyRows p;
    for (const KeyTableRow& r : rows)
        p.Add(r.tabela, r.campo, r.ordem);
    return p;
}

class KeyRowsInsert : public testing::TestWithParam<Store> {
protected:
    std::unique_ptr<KeyStore> store = makeStore(GetParam());
    void SetUp() override { ASSERT_TRUE(store->Connect().ok); }
    std::vector<KeyTableRow> read(const std::string& table) {
        std::vector<KeyTableRow> rows;
        std::string error;
        EXPECT_EQ(store->Read(table, rows, error), KeyTableRead::Read) << error;
        return rows;
    }
};

TEST_P(KeyRowsInsert, RowsManyToACallComeOutWholeAndInOrder) {
    // Two whole calls and a shorter last one; a last call of one row; a lone
    // row; the next replacement on the same statement after each.
    for (const std::size_t count :
         {2 * kKeyRowsPerCall + 7, kKeyRowsPerCall + 1, std::size_t{1}, kKeyRowsPerCall}) {
        SCOPED_TRACE(count);
        const std::vector<KeyTableRow> rows = keyRows(count);
        const KeyStore::Replaced replaced =
            store->Replace("LINHASPK", packed(rows), [] { return true; });
        ASSERT_EQ(replaced.result, KeyStore::Replaced::Done) << replaced.reason;
        EXPECT_EQ(read("LINHASPK"), rows);
    }
}

TEST_P(KeyRowsInsert, AFailedRowIsToldWithItsTableWhereverItStandsInItsCall) {
    const std::vector<KeyTableRow> previous = keyRows(3);
    ASSERT_EQ(store->Replace("LINHASPK", packed(previous), [] { return true; }).result,
              KeyStore::Replaced::Done);
    const std::size_t count = 2 * kKeyRowsPerCall + 7;
    // The first row, one inside the second call, the last of a call, the very last.
    for (const std::size_t at :
         {std::size_t{0}, kKeyRowsPerCall + 5, kKeyRowsPerCall - 1, count - 1}) {
        SCOPED_TRACE(at);
        const KeyStore::Replaced replaced =
            store->Replace("LINHASPK", packed(keyRows(count, at)), [] { return true; });
        EXPECT_EQ(replaced.result, KeyStore::Replaced::RowFailed);
        EXPECT_EQ(replaced.failedTable, keyRows(count, at)[at].tabela);
        EXPECT_THAT(replaced.reason, testing::AnyOf(HasSubstr("40"), HasSubstr("too long")));
        EXPECT_EQ(read("LINHASPK"), previous);
    }
    // The statement serves the next replacement.
    const std::vector<KeyTableRow> next = keyRows(5);
    ASSERT_EQ(store->Replace("LINHASPK", packed(next), [] { return true; }).result,
              KeyStore::Replaced::Done);
    EXPECT_EQ(read("LINHASPK"), next);
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyRowsInsert,
                         testing::Values(Store::File, Store::PostgreSQL, Store::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == Store::File         ? "File"
                                                : info.param == Store::PostgreSQL ? "PostgreSQL"
                                                                                  : "MariaDB");
                         });

} // namespace
