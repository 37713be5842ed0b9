// quibel-keydb against a real MariaDB source, as a script runs it: what the
// terminal shows when the listing is refused, and when one table name is in
// two databases.
#include "tests/cli/KeyDbProcess.h"
#include "tests/support/MariaServer.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

using namespace qdb::test;
using testing::HasSubstr;

namespace {

// Runs the command-line program against two freshly created databases and checks its exit status,
// output, error text, log and recorded key rows. The databases and directory are made as members,
// so they exist before SetUp fills them and registers the system Contas. Each test then runs
// rebuild on that state, the first after changing one setting.
class CliMariaDb : public testing::Test {
protected:
    std::string contas = MariaServer::createDatabase("contas");
    std::string arquivo = MariaServer::createDatabase("arquivo");
    std::string dir = TestSandbox::instance().makeDir("chaves").string() + "/";

    void SetUp() override {
        // The key order reverses the column order, so a listing by column position would give
        // numero 1, while the key gives parcela 1 and numero 2.
        MariaServer::sql(
            "CREATE TABLE parcelas (numero INT, parcela INT, PRIMARY KEY (parcela, numero));"
            "CREATE TABLE clientes (codigo INT PRIMARY KEY)",
            contas);
        MariaServer::sql("CREATE TABLE clientes (ano INT, codigo INT, PRIMARY KEY (codigo, ano))",
                         arquivo);
        ASSERT_EQ(keydb({"create", dir}).status, 0);
        ASSERT_EQ(keydb({"systems", "add", "Contas"}).status, 0);
        // The user is created for both databases although the connect string names only contas;
        // the duplicate clientes is expected from arquivo too.
        const std::string user = MariaServer::createUser({contas, arquivo});
        ASSERT_EQ(keydb({"settings", "set", "Contas", "Connect", "Connect String"},
                        MariaServer::connectString(contas, user) + "\n")
                      .status,
                  0);
    }
    void set(const std::string& key, const std::string& value) {
        ASSERT_EQ(keydb({"settings", "set", "Contas", "Connect", key, value}).status, 0);
    }
};

TEST_F(CliMariaDb, RefusedOwnerShowsTheDriversReasonBelowTheMessage) {
    set("Table Owner", "dbo");
    auto r = keydb({"rebuild", "Contas"});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("Não foi possível obter as tabelas do sistema Contas\n"));
    EXPECT_THAT(r.err, HasSubstr("Schemas are not supported"));
    // The four spaces after the newline require an indented continuation line in the log.
    EXPECT_THAT(readFile(TestSandbox::instance().errorLog()),
                HasSubstr("Não foi possível obter as tabelas do sistema Contas\n    "));
}

TEST_F(CliMariaDb, SameTableNameInTwoDatabasesIsRecordedAndSaidOnce) {
    auto r = keydb({"rebuild", "Contas"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Exact equality keeps the duplicate-table notice out of standard output.
    EXPECT_EQ(r.out, "Atualização efetuada!\n");
    EXPECT_THAT(r.err,
                HasSubstr("A tabela clientes foi encontrada em mais de um lugar: " + arquivo +
                          ", " + contas + "; as chaves de todas ficam sob esse nome.\n"));
    // Both clientes keys land under one name: codigo|1 comes once from each database, ano|2 only
    // from arquivo.
    EXPECT_EQ(keyTableRows("CONTASPK"), "clientes|ano|2\nclientes|codigo|1\nclientes|codigo|1\n"
                                        "parcelas|numero|2\nparcelas|parcela|1\n");
}

} // namespace
