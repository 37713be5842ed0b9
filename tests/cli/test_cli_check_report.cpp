// check's report where no source easily shows it: key positions other than
// 1, 2, 3..., and names that are not UTF-8.
#include "cli/CheckReport.h"
#include "rebuild/run/KeyTableCheck.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace qdb;

namespace {

// Builds drifts by hand, with neither a source nor a key database behind them, and checks how
// check's report renders them as text and as JSON. Each test fills a KeyTableDrift and wraps it
// with resultWith before handing it on.
KeyTableCheckResult resultWith(KeyTableDrift drift) {
    KeyTableCheckResult result;
    result.status = KeyTableCheckResult::Drift;
    result.keyTable = "VENDASPK";
    result.drift = std::move(drift);
    return result;
}

TEST(CheckReport, PositionsAreShownWhereTheyAreNotOneTwoThree) {
    KeyTableDrift drift;
    drift.changed.push_back(
        {"pedidos", {{"filial", 1}, {"numero", 2}}, {{"filial", 1}, {"numero", 3}}});
    // Two columns share position 1, so both positions are printed. In pedidos the old key counts
    // 1, 2 and prints bare, the new one 1, 3 and prints its positions.
    drift.onlyInSource.push_back({"dupla", {{"id", 1}, {"id", 1}}});
    EXPECT_EQ(cli::CheckReportText(resultWith(drift)),
              "só na origem: dupla (id(1), id(1))\n"
              "chave alterada: pedidos (filial, numero → filial(1), numero(3))\n"
              "VENDASPK: 1 tabela só na origem, 0 tabelas só em VENDASPK, 1 chave alterada\n");
}

TEST(CheckReport, JsonStaysValidForNamesThatAreNotUtf8) {
    KeyTableDrift drift;
    // The literal is split after \xf3 because a hex escape would also swallow the d of digo.
    drift.onlyInKeyTable.push_back({"a\xe7\xe3o",
                                    {{"c\xf3"
                                      "digo",
                                      1}}}); // Latin-1 "ação", "código"
    const std::string json = cli::CheckReportJson("Vendas", resultWith(drift));
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["only_in_key_table"][0]["table"], "a\xef\xbf\xbd\xef\xbf\xbd"
                                                       "o");
    EXPECT_EQ(parsed["counts"]["only_in_key_table"], 1);
}

} // namespace
