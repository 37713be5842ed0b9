// Table names that a listing found in more than one catalogue or schema: the
// key table has no column for where a table is, so their keys end up together.
#pragma once

#include "rebuild/read/SourceListing.h"

#include <string>
#include <vector>

namespace qdb {

struct RepeatedTable {
    std::string name;
    std::vector<std::string> places; // "catalogue.schema" (empty parts left out), as listed
};

// Names in the order they were first listed.
std::vector<RepeatedTable> FindRepeatedTables(const SourceListing& listing);

// The line that tells the user, e.g. "A tabela clientes foi encontrada em mais
// de um lugar: loja, vendas; as chaves de todas ficam sob esse nome."
std::string RepeatedTableNotice(const RepeatedTable& table);

} // namespace qdb
