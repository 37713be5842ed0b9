// The tables a listing found, held while their keys are read: the names in
// one buffer, and each catalogue and schema once for the run of tables listed
// in it. A source of thousands of tables costs a few bytes a table beyond its
// name, not three strings.
#pragma once

#include "rebuild/read/SourceTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class SourceListing {
public:
    void Add(std::string_view name, std::string_view qualifier, std::string_view owner);
    void Clear();
    std::size_t Count() const { return nameEnds_.size(); }
    // Table i, from 0.
    SourceTable operator[](std::size_t i) const;
    // Table i's parts, held by the listing: no copy.
    std::string_view Name(std::size_t i) const;
    std::string_view Qualifier(std::size_t i) const { return places_[placeOf_[i]].qualifier; }
    std::string_view Owner(std::size_t i) const { return places_[placeOf_[i]].owner; }
    // True when every table was listed in one catalogue and schema.
    bool InOnePlace() const;

private:
    struct Place {
        std::string qualifier;
        std::string owner;
    };
    std::string names_;
    std::vector<std::uint32_t> nameEnds_;
    std::vector<Place> places_;          // a new one whenever it differs from the last
    std::vector<std::uint32_t> placeOf_; // index in places_ of each table
};

} // namespace qdb
