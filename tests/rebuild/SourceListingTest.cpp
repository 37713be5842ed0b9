// The listing held for a pass gives back each table with its own catalogue
// and schema, and the names found in more than one of them.
#include "rebuild/read/SourceListing.h"
#include "rebuild/read/RepeatedTables.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using qdb::SourceListing;

namespace {

using Listed = std::tuple<std::string, std::string, std::string>; // name, qualifier, owner

// Adds in the order given, so index i of the listing answers to index i of the vector.
SourceListing listingOf(const std::vector<Listed>& tables) {
    SourceListing listing;
    for (const auto& [name, qualifier, owner] : tables)
        listing.Add(name, qualifier, owner);
    return listing;
}

// The same name under two qualifiers, an entirely empty entry and a name outside ASCII must all
// come back unchanged, at the index where they were added.
TEST(SourceListing, GivesBackEachTableWhereItWasListed) {
    const std::vector<Listed> listed = {
        {"clientes", "loja", ""},
        {"pedidos", "loja", ""},
        {"clientes", "vendas", ""},
        {"itens", "loja", ""},
        {"", "", ""},
        {"Negócios", "", "public"},
    };
    SourceListing listing = listingOf(listed);
    ASSERT_EQ(listing.Count(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const qdb::SourceTable table = listing[i];
        EXPECT_EQ(Listed(table.name, table.qualifier, table.owner), listed[i]) << "table " << i;
    }
    // Four different places were added: loja, vendas, none at all, and public as owner.
    EXPECT_FALSE(listing.InOnePlace());

    // Clearing must also forget the places seen: the one table added next takes index 0 and counts
    // as being in one place.
    listing.Clear();
    EXPECT_EQ(listing.Count(), 0u);
    listing.Add("clientes", "loja", "");
    EXPECT_EQ(std::string(listing[0].qualifier), "loja");
    EXPECT_TRUE(listing.InOnePlace());
}

// A place is the qualifier and owner joined by a dot, with an empty part left out: loja and dbo
// give "loja.dbo", an empty qualifier with public gives "public". The places come in listing
// order.
TEST(SourceListing, FindsTheNamesListedInMoreThanOnePlace) {
    const std::vector<qdb::RepeatedTable> repeated = qdb::FindRepeatedTables(listingOf({
        {"clientes", "loja", "dbo"},
        {"pedidos", "loja", "dbo"},
        {"clientes", "vendas", ""},
        {"pedidos", "loja", "dbo"}, // listed twice in one place: not repeated
        {"clientes", "", "public"},
    }));
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].name, "clientes");
    EXPECT_EQ(repeated[0].places, (std::vector<std::string>{"loja.dbo", "vendas", "public"}));

    // Two different names sharing one place repeat nothing.
    EXPECT_TRUE(
        qdb::FindRepeatedTables(listingOf({{"clientes", "loja", ""}, {"pedidos", "loja", ""}}))
            .empty());
}

} // namespace
