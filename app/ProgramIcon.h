// The program's own icon, for its windows' title bars and the task bar.
#pragma once

#include <QIcon>

namespace qdb {

// "quibel-dbutils" from the icon theme (the installed hicolor SVG), else the
// copy built into the program, as when it runs from its build tree.
QIcon ProgramIcon();

} // namespace qdb
