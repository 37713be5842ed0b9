/*
 * Groups a listing's tables by name, collects the distinct places of each, and words the notice
 * for a name found in two or more.
 */
#include "rebuild/read/RepeatedTables.h"

#include <algorithm>
#include <map>

namespace qdb {

std::vector<RepeatedTable> FindRepeatedTables(const SourceListing& listing) {
    std::vector<RepeatedTable> tables;
    if (listing.InOnePlace())
        return tables; // the usual source: nothing to look for
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        const SourceTable table = listing[i];
        std::string place = table.qualifier;
        if (!table.owner.empty())
            place += (place.empty() ? "" : ".") + table.owner;
        // For a new name the size is the index it is about to get; for a known one emplace changes
        // nothing and gives back the earlier index.
        auto [it, added] = indexOf.emplace(table.name, tables.size());
        if (added)
            tables.push_back({table.name, {}});
        auto& places = tables[it->second].places;
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
    // Left to the end because erasing shifts the indexes held in the map. A name listed twice in
    // one place has a single entry and goes too.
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
