// How a pass reads the keys of the tables it listed: one catalogue call per
// table (PerTableKeyReader), or the engine's own dictionary, every key in one
// query (DictionaryKeyReader). Both give each table the same key; the run
// takes them in listing order and shows the same progress either way.
#pragma once

#include "keydb/KeyRows.h"
#include "rebuild/read/SourceListing.h"
#include "rebuild/run/RebuildRun.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qdb {

class PassKeyReader {
public:
    using TableKeys = RebuildRun::TableKeys;
    virtual ~PassKeyReader() = default;

    // Before the pass's first table: reads what is read at once. False, with
    // the driver's diagnostic, when that failed. The listing stays as it is
    // until Finish.
    virtual bool Begin(const SourceListing& tables, std::string& error) = 0;
    // What the pass's key rows hold, when Begin has read them all (the run
    // makes room for them at once); nothing when they are read as taken.
    virtual std::optional<KeyRows::Sizes> RowSizes() const { return std::nullopt; }
    // Table i's key (from 0), taken in listing order.
    virtual TableKeys Take(std::size_t i) = 0;
    // What the reading has to tell (not about one table's key), once each.
    virtual std::vector<std::string> TakeNotices() { return {}; }
    // The pass ended, however: nothing more is read for it.
    virtual void Finish() noexcept {}
};

} // namespace qdb
