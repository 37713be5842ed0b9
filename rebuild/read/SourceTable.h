// A table of the source as the listing found it, and so where its key is
// looked up: a setting may be a pattern, or spelled in another case, that the
// listing matches but the key lookup does not.
#pragma once

#include <string>

namespace qdb {

struct SourceTable {
    std::string name;
    std::string qualifier; // the catalogue; "" where the listing gave none (a null argument)
    std::string owner;     // the schema; likewise
    bool operator==(const SourceTable&) const = default;
};

} // namespace qdb
