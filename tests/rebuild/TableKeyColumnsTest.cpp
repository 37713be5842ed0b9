// Each table gives back exactly its own key, however the columns of several
// tables came in between, in whatever order a key's placed columns came and
// however a key was replaced.
#include "rebuild/read/TableKeyColumns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using qdb::TableKeyColumns;

namespace {

using Key = std::vector<std::string>;

// Columns are added here without a place, so each key must come back in the order of its own Add
// calls, with the calls for other tables left out.
TEST(TableKeyColumns, EachTableKeepsItsOwnKey) {
    const std::string longName(2047, 'x');
    struct Step {
        const char* what;
        std::vector<std::pair<std::size_t, std::string>> added;
        // Needs an entry for each of the four tables, even an empty one, because the loop below
        // indexes it without a check.
        std::vector<Key> expected; // tables 0..3
    };
    // In the last case table 1 gets "x", table 3 gets "y", and table 1 then goes on with longName.
    // The empty name counts as a column too: table 3 ends as {"y", ""} with a count of 2.
    const std::vector<Step> steps = {
        {"one table after another", {{0, "a"}, {0, "b"}, {2, "c"}}, {{"a", "b"}, {}, {"c"}, {}}},
        {"two tables' columns in turn (a table listed twice)",
         {{0, "a"}, {1, "a"}, {0, "b"}, {1, "b"}, {0, "c"}, {1, "c"}},
         {{"a", "b", "c"}, {"a", "b", "c"}, {}, {}}},
        {"a table's columns again after another's",
         {{1, "x"}, {3, "y"}, {1, longName}, {3, ""}, {1, "NEGÓCIO"}},
         {{}, {"x", longName, "NEGÓCIO"}, {}, {"y", ""}}},
    };
    for (const Step& step : steps) {
        TableKeyColumns keys;
        keys.Reset(4);
        for (const auto& [table, column] : step.added)
            keys.Add(table, column);
        // Goes over all four tables, not just those given columns, so a table without a key must
        // read as empty with a count of 0.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(keys.Key(i), step.expected[i]) << step.what << ", table " << i;
            EXPECT_EQ(keys.Count(i), step.expected[i].size()) << step.what << ", table " << i;
        }
    }
}

// The dictionary's rows come unsorted, each with its column's place in the key.
TEST(TableKeyColumns, PlacedColumnsStandInKeyOrderHoweverTheyCame) {
    // The place starts at 1 in these cases and sets only the order within its own table, so two
    // tables may use the same place.
    struct Placed {
        std::size_t table;
        const char* column;
        std::uint16_t place;
    };
    struct Step {
        const char* what;
        std::vector<Placed> added;
        std::vector<Key> expected; // tables 0..2
    };
    // Places give an order, not positions: 300, 2 and 10 in the last case yield a key of three
    // columns, "dois", "dez", "trezentos", with nothing standing in for the gaps.
    const std::vector<Step> steps = {
        {"in place", {{0, "c3", 1}, {0, "c1", 2}, {0, "c2", 3}}, {{"c3", "c1", "c2"}, {}, {}}},
        {"last first", {{0, "c", 3}, {0, "b", 2}, {0, "a", 1}}, {{"a", "b", "c"}, {}, {}}},
        {"the middle one last", {{0, "z", 1}, {0, "a", 3}, {0, "m", 2}}, {{"z", "m", "a"}, {}, {}}},
        {"two tables' columns in turn, out of place",
         {{1, "b", 2}, {2, "y", 2}, {1, "a", 1}, {2, "x", 3}, {2, "w", 1}},
         {{}, {"a", "b"}, {"w", "y", "x"}}},
        {"a table listed twice, both given each column",
         {{0, "d", 2}, {2, "d", 2}, {0, "e", 1}, {2, "e", 1}},
         {{"e", "d"}, {}, {"e", "d"}}},
        {"places with gaps and beyond one byte",
         {{1, "trezentos", 300}, {1, "dois", 2}, {1, "dez", 10}},
         {{}, {"dois", "dez", "trezentos"}, {}}},
    };
    for (const Step& step : steps) {
        TableKeyColumns keys;
        keys.Reset(3);
        for (const Placed& placed : step.added)
            keys.Add(placed.table, placed.column, placed.place);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(keys.Key(i), step.expected[i]) << step.what << ", table " << i;
            // The expected total is the plain sum of the name sizes, with no separator or
            // terminator counted: "dois", "dez" and "trezentos" make 4 + 3 + 9 = 16. A table
            // without columns must give 0.
            std::size_t nameBytes = 0;
            for (const std::string& column : step.expected[i])
                nameBytes += column.size();
            EXPECT_EQ(keys.NameBytes(i), nameBytes) << step.what << ", table " << i;
        }
    }
}

TEST(TableKeyColumns, AReplacedKeyLeavesTheOthersAsTheyWere) {
    // Set against c1, c2, c3 (three names, 6 bytes), the cases change the count and the bytes
    // separately: "codigo", "c2", "z" is still three names but 9 bytes, while "c2" alone is one
    // name and 2 bytes.
    const std::vector<std::pair<const char*, Key>> replacements = {
        {"the same columns in another order", {"c3", "c1", "c2"}},
        {"as many columns, other names", {"codigo", "c2", "z"}},
        {"fewer columns", {"c2"}},
        {"other columns, longer", {"codigo_filial", "numero_pedido", "c1", "x"}},
        {"no column", {}},
    };
    for (const auto& [what, replacement] : replacements) {
        TableKeyColumns keys;
        keys.Reset(3);
        for (const char* column : {"c1", "c2", "c3"})
            keys.Add(1, column);
        // Tables 0 and 2 get their columns after table 1 has its own, so a replacement that
        // spilled beyond the old key could show up in theirs.
        keys.Add(0, "antes");
        keys.Add(2, "depois");
        keys.Replace(1, replacement);
        EXPECT_EQ(keys.Key(1), replacement) << what;
        EXPECT_EQ(keys.Key(0), Key{"antes"}) << what;
        EXPECT_EQ(keys.Key(2), Key{"depois"}) << what;
        keys.Add(1, "mais"); // the replaced key goes on growing
        Key grown = replacement;
        grown.push_back("mais");
        EXPECT_EQ(keys.Key(1), grown) << what;
        // Checked a second time because the growth after the replacement must not reach the
        // neighbour either.
        EXPECT_EQ(keys.Key(2), Key{"depois"}) << what;
    }
}

// The longest accepted name has 65535 bytes, the largest 16-bit value; one byte more must throw.
TEST(TableKeyColumns, RefusesANameItCannotHold) {
    TableKeyColumns keys;
    keys.Reset(1);
    keys.Add(0, std::string(65535, 'c'));
    EXPECT_THROW(keys.Add(0, std::string(65536, 'c')), std::length_error);
    // The refused Add must leave no trace: the key still holds just the first name.
    EXPECT_EQ(keys.Key(0), Key{std::string(65535, 'c')});
}

} // namespace
