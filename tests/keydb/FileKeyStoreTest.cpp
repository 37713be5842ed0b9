// Replacing a key table in the key database file: a key table whose index
// cannot be made is no replacement, and the previous table stays.
#include "keydb/FileKeyStore.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabaseService.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

#include <string>
#include <vector>

using qdb::test::TestSandbox;
using testing::HasSubstr;

namespace {

std::vector<std::string> keyColumns(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> columns;
    sqlite3_exec(
        db, "SELECT CAMPO FROM VENDASPK ORDER BY ORDEM",
        [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
            return 0;
        },
        &columns, nullptr);
    sqlite3_close(db);
    return columns;
}

void exec(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(FileKeyStore, AKeyTableWhoseIndexCannotBeMadeLeavesThePreviousOne) {
    qdb::SettingsStore settings(TestSandbox::instance().settingsFile());
    const std::string dir = TestSandbox::instance().makeDir("indice").string() + "/";
    ASSERT_TRUE(qdb::CreateKeyDatabase(settings, dir).ok);
    const std::string file = dir + "VADIDIZU.MDB";
    qdb::FileKeyStore store(dir);
    ASSERT_TRUE(store.Connect().ok);
    qdb::KeyRows first;
    first.Add("CLIENTES", "CODIGO", 1);
    ASSERT_EQ(store.Replace("VENDASPK", first, [] { return true; }).result,
              qdb::KeyStore::Replaced::Done);
    store.Disconnect();

    // Another program took the name the key table's index is stored under.
    exec(file, "DROP INDEX \"VENDASPK.TabelaIDX\"; CREATE TABLE OUTRA (A); "
               "CREATE INDEX \"VENDASPK.TabelaIDX\" ON OUTRA (A)");
    ASSERT_TRUE(store.Connect().ok);
    qdb::KeyRows second;
    second.Add("PEDIDOS", "NUMERO", 1);
    const auto replaced = store.Replace("VENDASPK", second, [] { return true; });
    store.Disconnect();
    EXPECT_EQ(replaced.result, qdb::KeyStore::Replaced::TableFailed);
    EXPECT_THAT(replaced.reason, HasSubstr("TabelaIDX of table VENDASPK already exists"));
    EXPECT_EQ(keyColumns(file), (std::vector<std::string>{"CODIGO"}));
}

} // namespace
