/*
 * Picks the key store from the settings: a configured server wins, and the key database file is
 * used when none is set.
 */
#include "keydb/KeyStore.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/FileKeyStore.h"
#include "keydb/ServerKeyStore.h"

namespace qdb {

std::unique_ptr<KeyStore> MakeKeyStore(const SettingsStore& settings,
                                       const std::string& keyDatabaseDir) {
    if (std::string writer = ConfiguredKeyServer(settings); !writer.empty()) {
        std::string reader = settings.GetSetting("Sorvane", "Connect", kKeyReaderSetting, "");
        // A reader string of spaces alone counts as unset, so PKConnectString falls back to the
        // writer's without passwords.
        if (TrimSpaces(reader).empty())
            reader.clear();
        return std::make_unique<ServerKeyStore>(std::move(writer), std::move(reader));
    }
    return std::make_unique<FileKeyStore>(keyDatabaseDir);
}

} // namespace qdb
