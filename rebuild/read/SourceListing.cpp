/*
 * Packs table names end to end and finds each again by where it and its predecessor end; places
 * are shared by index.
 */
#include "rebuild/read/SourceListing.h"

#include <stdexcept>

namespace qdb {

void SourceListing::Add(std::string_view name, std::string_view qualifier, std::string_view owner) {
    // Ends are held in 32 bits. Checking before any change leaves the listing as it was when this
    // throws.
    if (names_.size() + name.size() > UINT32_MAX)
        throw std::length_error("the listing's names are too long to hold");
    names_.append(name);
    nameEnds_.push_back(static_cast<std::uint32_t>(names_.size()));
    // A listing comes ordered by catalogue and schema: comparing with the last
    // place keeps each run of tables to one entry.
    if (places_.empty() || places_.back().qualifier != qualifier || places_.back().owner != owner)
        places_.push_back({std::string(qualifier), std::string(owner)});
    placeOf_.push_back(static_cast<std::uint32_t>(places_.size() - 1));
}

void SourceListing::Clear() {
    names_.clear();
    nameEnds_.clear();
    places_.clear();
    placeOf_.clear();
}

SourceTable SourceListing::operator[](std::size_t i) const {
    return {std::string(Name(i)), std::string(Qualifier(i)), std::string(Owner(i))};
}

std::string_view SourceListing::Name(std::size_t i) const {
    // With "ab" and "cde" the ends are 2 and 5, so table 1 is the three bytes from 2. The view
    // lasts only until the buffer changes.
    const std::uint32_t begin = i == 0 ? 0 : nameEnds_[i - 1];
    return std::string_view(names_).substr(begin, nameEnds_[i] - begin);
}

bool SourceListing::InOnePlace() const {
    // An empty listing also counts as one place: the loop never runs.
    for (const Place& place : places_)
        if (place.qualifier != places_.front().qualifier || place.owner != places_.front().owner)
            return false;
    return true;
}

} // namespace qdb
