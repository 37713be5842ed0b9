// A key database file on a network file system: create, rebuild and status
// say so and point to the server setting. The folder is a FUSE mount
// (bindfs), the kind sshfs makes; the test is skipped where none can be made.
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace qdb::test;
using testing::HasSubstr;
using testing::Not;

namespace {

class CliNetworkFolder : public testing::Test {
protected:
    std::filesystem::path below = TestSandbox::instance().makeDir("local");
    std::filesystem::path mounted = TestSandbox::instance().makeDir("mounted");

    void SetUp() override {
        int status = 0;
        const std::string out = run("bindfs " + shellQuote(below.string()) + " " +
                                        shellQuote(mounted.string()) + " 2>&1",
                                    &status);
        if (status != 0)
            GTEST_SKIP() << "no FUSE mount here: " << out;
        isMounted = true;
    }
    void TearDown() override {
        if (isMounted)
            run("fusermount -u " + shellQuote(mounted.string()) + " 2>&1");
    }
    bool isMounted = false;
};

TEST_F(CliNetworkFolder, CreateRebuildAndStatusSayTheFolderIsOnANetworkFileSystem) {
    const std::string dir = mounted.string() + "/";
    const std::string notice =
        "a pasta " + dir + " está em um sistema de arquivos de rede (fuse): ";
    auto r = keydb({"create", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(notice));
    EXPECT_THAT(r.err, HasSubstr("quibel-keydb create --server"));
    run("sqlite3 " + shellQuote((below / "vendas.db").string()) +
        " 'CREATE TABLE clientes (codigo INTEGER PRIMARY KEY)'");
    ASSERT_EQ(keydb({"systems", "add", "Vendas"}).status, 0);
    ASSERT_EQ(keydb({"settings", "set", "Vendas", "Connect", "Connect String"},
                    "DRIVER={SQLite3};Database=" + (below / "vendas.db").string() + "\n")
                  .status,
              0);
    r = keydb({"rebuild", "Vendas"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(notice));
    r = keydb({"status"});
    EXPECT_THAT(r.out, HasSubstr("Aviso: " + notice));
    r = keydb({"status", "--json"});
    EXPECT_THAT(r.out, HasSubstr("\"key_database_network_file_system\": \"fuse\""));

    // The same folder reached without FUSE is local: nothing is said.
    r = keydb({"create", "--replace", below.string() + "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("sistema de arquivos de rede")));
}

} // namespace
