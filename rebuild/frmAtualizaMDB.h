// The rebuild dialog: pick an application system and rebuild its key table.
#pragma once

namespace qdb {
class frmMain;

namespace frmAtualizaMDB {
// mnuAtualizarMDB_Click: opens the one rebuild dialog, or brings it to the front.
void Open(frmMain& main);
} // namespace frmAtualizaMDB
} // namespace qdb
