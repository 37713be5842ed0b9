// Systems whose key tables have one name ("Contas Pagar" and "ContasPagar"
// both CONTASPAGARPK): each one's rebuild would replace the other's table,
// and both PK Connect Strings would lead to it. A rebuild or a check of such
// a system is refused.
#pragma once

#include <string>
#include <vector>

namespace qdb {

class SettingsStore;

// The other systems a rebuild can take (SystemsOffered) whose key table is
// system's, in registration order; empty when it has the table to itself.
std::vector<std::string> SystemsSharingKeyTable(const SettingsStore& settings,
                                                const std::string& system);

// What a refused rebuild or check says, naming the table and every system
// that maps to it.
std::string SharedKeyTableRefusal(const std::string& system,
                                  const std::vector<std::string>& others);

} // namespace qdb
