// Qt's own texts (message-box buttons "&Sim", "&Não") in Brazilian Portuguese.
#pragma once

namespace qdb {

// Loads qtbase_pt_BR from Qt's translations folder into the running
// application. Gives false when the file is missing (the buttons then stay in
// English; nothing else depends on it).
bool InstallPortugueseTranslation();

} // namespace qdb
