// The key table check's comparison: what counts as a difference and what does not.
#include "rebuild/run/KeyTableCheck.h"

#include <gmock/gmock.h>

using namespace qdb;

namespace {

// One comparison: the two row sets given and the three lists expected back.
struct CompareCase {
    const char* name;
    std::vector<KeyTableRow> keyTable;
    std::vector<KeyTableRow> source;
    std::vector<TableKey> onlyInSource;
    std::vector<TableKey> onlyInKeyTable;
    // Each entry holds the table name, its columns in the key table, then its columns in the
    // source.
    std::vector<KeyChange> changed;
};

TEST(KeyTableCheck, CompareKeyRows) {
    // The same two-column key twice, as rows here and as grouped columns below, for use as input
    // and as expected result.
    const std::vector<KeyTableRow> pedidos = {{"pedidos", "filial", 1}, {"pedidos", "numero", 2}};
    const std::vector<KeyColumn> filialNumero = {{"filial", 1}, {"numero", 2}};
    // Rows are grouped by table name with trailing blanks dropped, and a group's columns are
    // ordered by position, then name: filial 1, id 1, numero 2. A table on both sides with unequal
    // columns is one change, even if only a position moved, as numero from 2 to 3. Names match by
    // exact case, so Pedidos against pedidos gives one entry in each of the two one-sided lists
    // and no change.
    const CompareCase cases[] = {
        {"same rows, another order, CHAR padding",
         {{"pedidos  ", "numero   ", 2}, {"pedidos", "filial  ", 1}},
         pedidos,
         {},
         {},
         {}},
        {"both empty", {}, {}, {}, {}, {}},
        {"table added",
         pedidos,
         {pedidos[0], pedidos[1], {"notas", "serie", 1}},
         {{"notas", {{"serie", 1}}}},
         {},
         {}},
        {"table dropped",
         {pedidos[0], pedidos[1], {"clientes", "codigo", 1}},
         pedidos,
         {},
         {{"clientes", {{"codigo", 1}}}},
         {}},
        {"key column added",
         pedidos,
         {pedidos[0], pedidos[1], {"pedidos", "serie", 3}},
         {},
         {},
         {{"pedidos", filialNumero, {{"filial", 1}, {"numero", 2}, {"serie", 3}}}}},
        {"key order changed",
         pedidos,
         {{"pedidos", "numero", 1}, {"pedidos", "filial", 2}},
         {},
         {},
         {{"pedidos", filialNumero, {{"numero", 1}, {"filial", 2}}}}},
        {"only a position changed",
         pedidos,
         {{"pedidos", "filial", 1}, {"pedidos", "numero", 3}},
         {},
         {},
         {{"pedidos", filialNumero, {{"filial", 1}, {"numero", 3}}}}},
        {"a column renamed",
         pedidos,
         {{"pedidos", "filial", 1}, {"pedidos", "num", 2}},
         {},
         {},
         {{"pedidos", filialNumero, {{"filial", 1}, {"num", 2}}}}},
        // Two schemas' tables of one name share their rows in the key table.
        {"one name in two schemas",
         {pedidos[0], pedidos[1], {"pedidos", "id", 1}},
         {{"pedidos", "id", 1}, pedidos[0], pedidos[1]},
         {},
         {},
         {}},
        {"the second schema's table dropped",
         {pedidos[0], pedidos[1], {"pedidos", "id", 1}},
         pedidos,
         {},
         {},
         {{"pedidos", {{"filial", 1}, {"id", 1}, {"numero", 2}}, filialNumero}}},
        {"names differ in case",
         {{"Pedidos", "filial", 1}},
         {{"pedidos", "filial", 1}},
         {{"pedidos", {{"filial", 1}}}},
         {{"Pedidos", {{"filial", 1}}}},
         {}},
        {"groups sorted by table name",
         {{"b", "x", 1}, {"a", "x", 1}},
         {{"d", "x", 1}, {"c", "x", 1}},
         {{"c", {{"x", 1}}}, {"d", {{"x", 1}}}},
         {{"a", {{"x", 1}}}, {"b", {{"x", 1}}}},
         {}},
    };
    for (const CompareCase& c : cases) {
        // The key table goes first; swapped, the two one-sided lists would trade places.
        const KeyTableDrift drift = CompareKeyRows(c.keyTable, c.source);
        // Vectors compare in order, so this also checks the sorting: source rows d, c must come
        // back as c, d.
        EXPECT_EQ(drift.onlyInSource, c.onlyInSource) << c.name;
        EXPECT_EQ(drift.onlyInKeyTable, c.onlyInKeyTable) << c.name;
        EXPECT_EQ(drift.changed, c.changed) << c.name;
        // Current must hold exactly when all three expected lists are empty, so a single entry in
        // one of them is enough to make it false.
        EXPECT_EQ(drift.current(),
                  c.onlyInSource.empty() && c.onlyInKeyTable.empty() && c.changed.empty())
            << c.name;
    }
}

} // namespace
