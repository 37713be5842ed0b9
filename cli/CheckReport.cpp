#include "cli/CheckReport.h"

#include "rebuild/KeyTableCheck.h"

#include <nlohmann/json.hpp>

namespace qdb::cli {

namespace {

using Json = nlohmann::ordered_json;

// "serie, numero"; the positions are shown only where they are not 1, 2, 3...,
// so that a change of ORDEM alone is never shown as no change.
std::string ColumnsText(const std::vector<KeyPart>& columns) {
    bool numbered = true;
    for (std::size_t i = 0; i < columns.size(); ++i)
        numbered = numbered && columns[i].ordem == static_cast<std::int16_t>(i + 1);
    std::string text;
    for (const KeyPart& column : columns) {
        text += (text.empty() ? "" : ", ") + column.campo;
        if (!numbered)
            text += "(" + std::to_string(column.ordem) + ")";
    }
    return text;
}

std::string Count(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

Json ColumnsJson(const std::vector<KeyPart>& columns) {
    Json list = Json::array();
    for (const KeyPart& column : columns)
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

std::string CheckReportText(const KeyTableCheckResult& result) {
    const KeyTableDrift& drift = result.drift;
    std::string text;
    for (const TableKey& table : drift.onlyInSource)
        text += "só na origem: " + table.tabela + " (" + ColumnsText(table.columns) + ")\n";
    for (const TableKey& table : drift.onlyInKeyTable)
        text += "só em " + result.keyTable + ": " + table.tabela + " (" + ColumnsText(table.columns) + ")\n";
    for (const KeyChange& change : drift.changed)
        text += "chave alterada: " + change.tabela + " (" + ColumnsText(change.before) + " → " +
                ColumnsText(change.after) + ")\n";
    if (drift.current())
        return text + result.keyTable + ": atualizada, " +
               Count(result.tablesWithKey, "tabela com chave", "tabelas com chave") + "\n";
    return text + result.keyTable + ": " + Count(drift.onlyInSource.size(), "tabela", "tabelas") +
           " só na origem, " + Count(drift.onlyInKeyTable.size(), "tabela", "tabelas") + " só em " +
           result.keyTable + ", " + Count(drift.changed.size(), "chave alterada", "chaves alteradas") + "\n";
}

std::string CheckReportJson(const std::string& system, const KeyTableCheckResult& result) {
    const KeyTableDrift& drift = result.drift;
    Json changed = Json::array();
    for (const KeyChange& change : drift.changed)
        changed.push_back({{"table", change.tabela},
                           {"old", ColumnsJson(change.before)},
                           {"new", ColumnsJson(change.after)}});
    const Json report = {
        {"system", system},
        {"keyTable", result.keyTable},
        {"current", drift.current()},
        {"onlyInSource", TablesJson(drift.onlyInSource)},
        {"onlyInKeyTable", TablesJson(drift.onlyInKeyTable)},
        {"keyChanged", changed},
        {"counts",
         {{"onlyInSource", drift.onlyInSource.size()},
          {"onlyInKeyTable", drift.onlyInKeyTable.size()},
          {"keyChanged", drift.changed.size()},
          {"tablesWithKey", result.tablesWithKey}}},
    };
    // A catalogue's names need not be UTF-8: such bytes are replaced rather than
    // refused, so that the report is always valid JSON.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace qdb::cli
