// Placeholder until the rebuild dialog lands.
#include "rebuild/frmAtualizaMDB.h"

namespace qdb::frmAtualizaMDB {
void Open(frmMain&) {}
} // namespace qdb::frmAtualizaMDB
