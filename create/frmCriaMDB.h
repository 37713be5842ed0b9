// The create dialog: choose a directory and create an empty key database there.
#pragma once

namespace qdb {
class frmMain;

namespace frmCriaMDB {
// mnuCriarMDB_Click: opens the one create dialog, or brings it to the front.
void Open(frmMain& main);
} // namespace frmCriaMDB
} // namespace qdb
