/*
 * Groups table names by the distinct catalog and schema places they occur in, keeps those with at
 * least two, and words a notice for one.
 */
#include "rebuild/RepeatedTables.h"

#include <algorithm>
#include <map>

namespace qdb {

std::vector<RepeatedTable> FindRepeatedTables(const std::vector<std::string>& names,
                                              const std::vector<std::string>& catalogs,
                                              const std::vector<std::string>& schemas) {
    std::vector<RepeatedTable> tables;
    std::map<std::string, std::size_t> indexOf;
    // The three lists run in parallel: catalogs and schemas need an entry for each name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string place = catalogs[i];
        if (!schemas[i].empty())
            place += (place.empty() ? "" : ".") + schemas[i];
        // A name already present keeps its first index, so tables stay in order of first
        // appearance.
        auto [it, added] = indexOf.emplace(names[i], tables.size());
        if (added)
            tables.push_back({names[i], {}});
        auto& places = tables[it->second].places;
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
    // Runs after the loop because erasing shifts the positions that indexOf holds.
    std::erase_if(tables, [](const RepeatedTable& table) { return table.places.size() < 2; });
    return tables;
}

std::string RepeatedTableNotice(const RepeatedTable& table) {
    std::string places;
    for (const auto& place : table.places)
        places += (places.empty() ? "" : ", ") + place;
    return "A tabela " + table.name + " foi encontrada em mais de um lugar: " + places +
           "; as chaves de todas ficam sob esse nome.";
}

} // namespace qdb
