// Placeholder until the create dialog lands.
#include "create/frmCriaMDB.h"

namespace qdb::frmCriaMDB {
void Open(frmMain&) {}
} // namespace qdb::frmCriaMDB
