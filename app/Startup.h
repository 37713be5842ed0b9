// The program's start-up: its icon, the settings, the key database check, the main window.
#pragma once

#include <memory>

namespace qdb {

class frmMain;

// Reads the settings, checks the key database (clearing every "PK Connect
// String" when it is absent), creates the main window with its menus set and
// shows it. On a failure (the settings store) shows its description and gives
// nullptr: the run then ends with status 1.
std::unique_ptr<frmMain> StartUp();

} // namespace qdb
