/*
 * Collects a system's separately read source settings into one struct, logging each reported
 * problem without stopping.
 */
#include "rebuild/SystemRunSettings.h"

#include "core/ErrorReporter.h"
#include "rebuild/CatalogConnections.h"
#include "rebuild/SourceTimeouts.h"

namespace qdb {

SystemRunSettings ReadSystemRunSettings(SettingsStore& settings, const std::string& system) {
    SystemRunSettings run;
    const CatalogConnectionsSetting connections = ReadCatalogConnections(settings, system);
    if (!connections.problem.empty())
        LogWithoutFailing(connections.problem + "; a leitura usa 1 conexão");
    const CatalogMethodSetting method = ReadCatalogMethod(settings, system);
    if (!method.problem.empty())
        LogWithoutFailing(method.problem + "; a leitura usa auto");
    const SourceTimeouts timeouts = ReadSourceTimeouts(settings, system);
    if (!timeouts.problem.empty())
        LogWithoutFailing(timeouts.problem);
    // Copied even after a logged problem: no fallback is set here, so each reader must already
    // have returned its default.
    run.catalogConnections = connections.connections;
    run.catalogMethod = method.method;
    // Filled by position, login then query; both are ints, so a swap would still compile.
    run.timeouts = {timeouts.login, timeouts.query};
    return run;
}

} // namespace qdb
