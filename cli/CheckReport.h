// What `quibel-keydb check` prints: one line per difference, grouped, and a
// last line with the counts; or the same as one JSON object with stable keys.
#pragma once

#include <string>

namespace qdb {
struct KeyTableCheckResult;
}

namespace qdb::cli {

std::string CheckReportText(const KeyTableCheckResult& result);
std::string CheckReportJson(const std::string& system, const KeyTableCheckResult& result);

} // namespace qdb::cli
