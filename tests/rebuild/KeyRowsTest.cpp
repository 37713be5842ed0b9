// The packed rows give back exactly what was added, in order.
#include "keydb/KeyRows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using qdb::KeyRows;

namespace {

using Row = std::tuple<std::string, std::string, int>;

std::vector<Row> rowsOf(const KeyRows& rows) {
    std::vector<Row> read;
    for (const qdb::KeyTableRow& row : rows)
        read.emplace_back(std::string(row.tabela), std::string(row.campo), row.ordem);
    return read;
}

TEST(KeyRows, GivesBackEveryRowInOrder) {
    const std::string longName(2047, 'x');
    const std::vector<Row> added = {
        {"CLIENTES", "CODIGO", 1},
        {"CLIENTES", "FILIAL", 2}, // same table: its name not held twice
        {"PEDIDOS", "NUMERO", 1},
        {"CLIENTES", "CODIGO", 1},           // a table again after another
        {"", "", 0},                         // empty names
        {std::string("a\0b", 3), "c\0", -1}, // bytes as they are, NUL included
        {longName, longName + "y", 32767},
        {"NEGÓCIOS", "AÇÃO", -32768},
    };
    KeyRows rows;
    for (const auto& [tabela, campo, ordem] : added)
        rows.Add(tabela, campo, static_cast<std::int16_t>(ordem));
    EXPECT_EQ(rows.Count(), added.size());
    EXPECT_EQ(rowsOf(rows), added);

    rows.Clear();
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_TRUE(rowsOf(rows).empty());
    rows.Add("CLIENTES", "CODIGO", 1); // the table after a clear is held anew
    EXPECT_EQ(rowsOf(rows), (std::vector<Row>{{"CLIENTES", "CODIGO", 1}}));
}

TEST(KeyRows, RefusesANameItCannotHold) {
    KeyRows rows;
    rows.Add(std::string(65534, 't'), "c", 1);
    EXPECT_THROW(rows.Add(std::string(65535, 't'), "c", 1), std::length_error);
    EXPECT_THROW(rows.Add("t", std::string(65535, 'c'), 1), std::length_error);
    EXPECT_EQ(rows.Count(), 1u);
}

} // namespace
