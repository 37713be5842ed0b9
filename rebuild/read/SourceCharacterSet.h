// The character set that the run's source connections give names in.
#pragma once

#include "rebuild/read/DriverIdentity.h"

#include <sql.h>

#include <optional>
#include <string>

namespace qdb {

// The connect string to read the catalogue through instead of connectString,
// when its connection (hdbc) gives names in another character set than the
// UTF-8 that the key table holds (odbc/Utf8Names.h says why and which);
// none when it gives UTF-8 already.
std::optional<std::string> Utf8NamesConnectString(SQLHDBC hdbc, const std::string& connectString,
                                                  const DriverIdentity& driver);

} // namespace qdb
