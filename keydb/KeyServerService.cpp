// The key database service's server half: describe, create (record), remove.
#include "core/ConnectString.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "keydb/KeyDatabaseService.h"
#include "keydb/ServerKeyStore.h"

namespace qdb {

namespace {

// Only ok and reason are filled; engine, version, database and host keep their defaults, so such
// an outcome is to be shown with Refusal and not with Text.
KeyServerOutcome Unreached(const std::string& reason) {
    KeyServerOutcome outcome;
    outcome.ok = false;
    outcome.reason = reason;
    return outcome;
}

} // namespace

// With engine PostgreSQL, version 16.2, database chaves and host db1 this gives "servidor
// (PostgreSQL 16.2, chaves em db1)".
std::string KeyServerOutcome::Text() const {
    return "servidor (" + engine + " " + version + ", " + database + " em " + host + ")";
}

std::string KeyServerOutcome::Registered() const {
    return "Banco de Primary Keys: " + Text() + " registrado!";
}

std::string KeyServerOutcome::Refusal() const {
    return "Não foi possível usar o servidor como Banco de Primary Keys\n" + reason;
}

// The store lives for this call alone. Its reader is left empty because nothing here asks for a PK
// Connect String, and the notice Connect adds for that is dropped.
KeyServerOutcome DescribeKeyServer(const std::string& connectString, bool mayCreate) {
    ServerKeyStore store(connectString, "");
    const KeyStore::Connected connected = store.Connect();
    if (!connected.ok)
        return Unreached(connected.reason);
    const ServerKeyStore::Description description = store.Describe();
    KeyServerOutcome outcome{
        true, "", description.engine, description.version, description.database, description.host};
    if (mayCreate)
        if (std::string why = store.CheckMayCreateTables(); !why.empty()) {
            outcome.ok = false;
            outcome.reason = "o usuário não pode criar e apagar tabelas em " +
                             description.database + ":\n" + why;
        }
    return outcome;
}

KeyServerOutcome CreateKeyServer(SettingsStore& settings, const std::string& connectString) {
    KeyServerOutcome outcome = DescribeKeyServer(connectString, true);
    // The setting is written after the server has answered and let a table be created and dropped,
    // so a refused server leaves the earlier settings in place.
    if (outcome.ok)
        RecordKeyServer(settings, connectString);
    return outcome;
}

void RecordKeyServer(SettingsStore& settings, const std::string& connectString) {
    settings.SaveSetting("Sorvane", "Connect", kKeyServerSetting, connectString);
    ClearKeyConnectStrings(settings);
}

KeyServerOutcome RemoveKeyServerTables(SettingsStore& settings,
                                       const std::vector<std::string>& keyTables) {
    const std::string writer = ConfiguredKeyServer(settings);
    ServerKeyStore store(writer, "");
    const KeyStore::Connected connected = store.Connect();
    if (!connected.ok)
        return Unreached(connected.reason);
    const ServerKeyStore::Description description = store.Describe();
    KeyServerOutcome outcome{
        true, "", description.engine, description.version, description.database, description.host};
    // One failed drop does not end the loop: each failure adds its own line to reason, and ok
    // stays false even if later tables are dropped.
    for (const std::string& table : keyTables)
        if (const std::string why = store.DropKeyTable(table); !why.empty()) {
            outcome.ok = false;
            outcome.reason += (outcome.reason.empty() ? "" : "\n") +
                              ("não foi possível apagar a tabela " + table + ": " + why);
        }
    // Runs even when some drops failed; an unreachable server returns before it, with the settings
    // untouched.
    ClearKeyConnectStrings(settings);
    return outcome;
}

} // namespace qdb
