// The application systems a rebuild can take.
#pragma once

#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

// Registered names, trimmed, whose "Connect String" is not empty (compared
// untrimmed: a value of only blanks counts as present), in registration order.
std::vector<std::string> SystemsOffered(const SettingsStore& settings);

} // namespace qdb
