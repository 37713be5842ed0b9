/*
 * Turns one finished key table comparison into Portuguese lines for a person or into a JSON object
 * for a program. Both forms walk the same drift lists in the order they come, sorting and
 * filtering nothing. The text form escapes the names itself before joining them into lines, while
 * the JSON form hands them over raw and leaves the escaping to the library's dump. Nothing is
 * printed and no state is kept: the caller gets a string that ends in a line break.
 */
#include "cli/CheckReport.h"

#include "core/Text.h"
#include "rebuild/run/KeyTableCheck.h"

#include <nlohmann/json.hpp>

namespace qdb::cli {

namespace {

using Json = nlohmann::ordered_json;

// "serie, numero"; the positions are shown only where they are not 1, 2, 3...,
// so that a change of ORDEM alone is never shown as no change.
std::string ColumnsText(const std::vector<KeyColumn>& columns) {
    // Holds only while the column at index i has ordem i + 1: positions 1, 2 give "serie, numero",
    // but 2, 1 give "serie(2), numero(1)". One column out of step numbers them all.
    bool numbered = true;
    for (std::size_t i = 0; i < columns.size(); ++i)
        numbered = numbered && columns[i].ordem == static_cast<std::int16_t>(i + 1);
    std::string text;
    for (const KeyColumn& column : columns) {
        text += (text.empty() ? "" : ", ") + EscapeControls(column.campo);
        if (!numbered)
            text += "(" + std::to_string(column.ordem) + ")";
    }
    return text;
}

// Only 1 takes the singular, so zero reads "0 tabelas".
std::string Count(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The position goes out with every column, unlike in the text, so a reader need not work it out
// from the array's order. Each inner pair starts with a string, which makes the library build an
// object and not an array of arrays.
Json ColumnsJson(const std::vector<KeyColumn>& columns) {
    Json list = Json::array();
    for (const KeyColumn& column : columns)
        list.push_back({{"column", column.campo}, {"position", column.ordem}});
    return list;
}

Json TablesJson(const std::vector<TableKey>& tables) {
    Json list = Json::array();
    for (const TableKey& table : tables)
        list.push_back({{"table", table.tabela}, {"key", ColumnsJson(table.columns)}});
    return list;
}

} // namespace

// Names come from a catalogue or the key table: a terminal is given no control
// character of theirs, one line stays one line.
std::string CheckReportText(const KeyTableCheckResult& result) {
    const KeyTableDrift& drift = result.drift;
    const std::string keyTable = EscapeControls(result.keyTable);
    std::string text;
    for (const TableKey& table : drift.onlyInSource)
        text += "só na origem: " + EscapeControls(table.tabela) + " (" +
                ColumnsText(table.columns) + ")\n";
    for (const TableKey& table : drift.onlyInKeyTable)
        text += "só em " + keyTable + ": " + EscapeControls(table.tabela) + " (" +
                ColumnsText(table.columns) + ")\n";
    for (const KeyChange& change : drift.changed)
        text += "chave alterada: " + EscapeControls(change.tabela) + " (" +
                ColumnsText(change.before) + " → " + ColumnsText(change.after) + ")\n";
    // The text gives tablesWithKey only in this closing line; the JSON carries it with or without
    // differences.
    if (drift.current())
        return text + keyTable + ": atualizada, " +
               Count(result.tablesWithKey, "tabela com chave", "tabelas com chave") + "\n";
    return text + keyTable + ": " + Count(drift.onlyInSource.size(), "tabela", "tabelas") +
           " só na origem, " + Count(drift.onlyInKeyTable.size(), "tabela", "tabelas") + " só em " +
           keyTable + ", " + Count(drift.changed.size(), "chave alterada", "chaves alteradas") +
           "\n";
}

std::string CheckReportJson(const std::string& system, const KeyTableCheckResult& result) {
    const KeyTableDrift& drift = result.drift;
    Json changed = Json::array();
    for (const KeyChange& change : drift.changed)
        changed.push_back({{"table", change.tabela},
                           {"old", ColumnsJson(change.before)},
                           {"new", ColumnsJson(change.after)}});
    // The ordered type keeps these keys as written here; the library's default one would sort them
    // by name.
    const Json report = {
        {"system", system},
        {"key_table", result.keyTable},
        {"current", drift.current()},
        {"only_in_source", TablesJson(drift.onlyInSource)},
        {"only_in_key_table", TablesJson(drift.onlyInKeyTable)},
        {"key_changed", changed},
        {"counts",
         {{"only_in_source", drift.onlyInSource.size()},
          {"only_in_key_table", drift.onlyInKeyTable.size()},
          {"key_changed", drift.changed.size()},
          {"tables_with_key", result.tablesWithKey}}},
    };
    // As status --json: snake_case keys, indented; a catalogue's names need not
    // be UTF-8, and such bytes are replaced rather than refused.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace qdb::cli
