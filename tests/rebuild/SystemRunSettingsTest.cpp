// A system's run settings as stored: values, their defaults, and the problem
// each refused value gives while its default stands.
#include "rebuild/settings/SystemRunSettings.h"
#include "core/SettingsStore.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace {

using qdb::CatalogMethod;
using qdb::ReadSystemRunSettings;
using qdb::SettingsStore;
using qdb::SystemRunSettings;

// One case: what is saved for the system and what reading it back must give.
struct Stored {
    std::vector<std::pair<const char*, const char*>> values; // key, value in "Connect"
    SystemRunSettings expected;
};

// The problems left out are empty strings, which is how an accepted or absent value reads.
SystemRunSettings Expect(int connections, CatalogMethod method, int login, int query,
                         SystemRunSettings::Problems problems = {}) {
    SystemRunSettings run;
    run.catalogConnections = connections;
    run.catalogMethod = method;
    run.timeouts = {login, query};
    run.problems = std::move(problems);
    return run;
}

// Each value stands or falls alone: a refused one takes its default and leaves a message, without
// stopping the others from being read.
TEST(SystemRunSettings, StoredValuesDefaultsAndTheProblemOfEachRefusedValue) {
    // Blank text counts as not stored, so it gives the default and no problem. Spaces around a
    // value and its letter case do not matter: " 8 " reads as 8 and " Per-Table " as PerTable. The
    // timeouts 0 and 86400 are the accepted ends, while -1 and 86401 fall just outside, as 65 does
    // for connections. Two refused timeouts share one problem text, joined by "; ", each part
    // naming the default used.
    const std::vector<Stored> cases = {
        {{}, Expect(1, CatalogMethod::Auto, 30, 300)},
        {{{"Catalog Connections", "  "}, {"Catalog Method", ""}, {"Login Timeout", " "}},
         Expect(1, CatalogMethod::Auto, 30, 300)},
        {{{"Catalog Connections", " 8 "},
          {"Catalog Method", " Per-Table "},
          {"Login Timeout", "0"},
          {"Query Timeout", "86400"}},
         Expect(8, CatalogMethod::PerTable, 0, 86400)},
        {{{"Catalog Connections", "65"}, {"Catalog Method", "fast"}},
         Expect(1, CatalogMethod::Auto, 30, 300,
                {"o número de conexões do catálogo deve ser um inteiro de 1 a 64 "
                 "(\"Catalog Connections\" de Vendas: \"65\")",
                 "o método de catálogo deve ser auto, dictionary ou per-table "
                 "(\"Catalog Method\" de Vendas: \"fast\")",
                 ""})},
        {{{"Login Timeout", "-1"}, {"Query Timeout", "86401"}},
         Expect(1, CatalogMethod::Auto, 30, 300,
                {"", "",
                 "o tempo de espera deve ser um inteiro de 0 a 86400 segundos "
                 "(\"Login Timeout\" de Vendas: \"-1\"); usado 30; "
                 "o tempo de espera deve ser um inteiro de 0 a 86400 segundos "
                 "(\"Query Timeout\" de Vendas: \"86401\"); usado 300"})},
    };
    for (const Stored& c : cases) {
        // Reset before the store is made, so that a key saved by one case cannot stand in for one
        // the next case leaves out.
        qdb::test::TestSandbox::instance().reset();
        SettingsStore settings(qdb::test::TestSandbox::instance().settingsFile());
        for (const auto& [key, value] : c.values)
            settings.SaveSetting("Vendas", "Connect", key, value);
        const SystemRunSettings run = ReadSystemRunSettings(settings, "Vendas");
        // The first stored key names the case in a failure; the case with no values has no front()
        // to take.
        const std::string where = c.values.empty() ? "nothing stored" : c.values.front().first;
        EXPECT_EQ(run.catalogConnections, c.expected.catalogConnections) << where;
        EXPECT_EQ(run.catalogMethod, c.expected.catalogMethod) << where;
        EXPECT_EQ(run.timeouts.login, c.expected.timeouts.login) << where;
        EXPECT_EQ(run.timeouts.query, c.expected.timeouts.query) << where;
        EXPECT_EQ(run.problems.catalogConnections, c.expected.problems.catalogConnections);
        EXPECT_EQ(run.problems.catalogMethod, c.expected.problems.catalogMethod);
        EXPECT_EQ(run.problems.timeouts, c.expected.problems.timeouts);
    }
}

// Unlike the connections and the method, these two are not trimmed: " dbo " keeps both its spaces.
TEST(SystemRunSettings, WhereTheSourceIsListedComesAsStored) {
    SettingsStore settings(qdb::test::TestSandbox::instance().settingsFile());
    settings.SaveSetting("Vendas", "Connect", "Table Qualifier", "loja");
    settings.SaveSetting("Vendas", "Connect", "Table Owner", " dbo ");
    const SystemRunSettings run = ReadSystemRunSettings(settings, "Vendas");
    EXPECT_EQ(run.tableQualifier, "loja");
    EXPECT_EQ(run.tableOwner, " dbo ");
    // Settings are kept per system, so what was saved for Vendas does not show under Compras,
    // which reads as empty.
    EXPECT_EQ(ReadSystemRunSettings(settings, "Compras").tableOwner, "");
}

} // namespace
