#include "keydb/KeyDatabaseService.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "files/Durable.h"
#include "keydb/InterruptedUpdate.h"
#include "keydb/KeyDatabase.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qdb {

namespace {

// The creation request names the file as CREATE_DB=path, quoted when it holds
// a blank: a quote inside such a path, or one leading it, would be misread.
std::string UnsendablePathReason(const std::string& path) {
    if (path.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return "o caminho contém uma quebra de linha";
    const bool quoted = path.find(' ') != std::string::npos;
    if (path.find('"') != std::string::npos && (quoted || path.front() == '"'))
        return "o caminho contém aspas (\")";
    return {};
}

// The journal the driver keeps beside a key database: stale once its file is
// replaced or gone, and never to be played into a new file of the same name.
void RemoveJournalOf(const std::string& file) { ::unlink((file + "-journal").c_str()); }

} // namespace

KeyDatabaseOutcome CreateKeyDatabase(SettingsStore& settings, const std::string& dir) {
    KeyDatabaseOutcome outcome;
    outcome.file = dir + kKeyDatabaseFileName;
    if (const std::string why = UnsendablePathReason(outcome.file); !why.empty())
        return {false, outcome.file, "não é possível criar " + outcome.file + ": " + why, why};

    // Exactly as long as the file's own name: a path SQLite cannot open is
    // refused for the temporary exactly where it would be for the file.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08d", static_cast<int>(::getpid()));
    const std::string temporary = dir + ".VZ-" + pid;
    static_assert(std::char_traits<char>::length(kKeyDatabaseFileName) == 12);
    ::unlink(temporary.c_str()); // left by a run that died, with our process number
    if (!CreateAccessDatabase(temporary)) {
        const std::string why = LastInstallerError();
        ::unlink(temporary.c_str());
        RemoveJournalOf(temporary);
        return {false, outcome.file,
                "não foi possível criar " + outcome.file + (why.empty() ? "" : "\n" + why), why};
    }
    // The old file may differ from ours in letter case: it goes only once the new one stands.
    const auto previous = FindKeyDatabase(outcome.file);
    // Its journal goes after the rename: no reader may find it hot meanwhile
    // and play it into the new file. A link is replaced itself: what it names
    // is not ours to write.
    std::error_code notALink;
    if (std::string ignored; previous && !fs::is_symlink(*previous, notALink))
        FinishInterruptedUpdate(previous->string(), ignored);
    if (::rename(temporary.c_str(), outcome.file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        RemoveJournalOf(temporary);
        return {false, outcome.file, "não foi possível criar " + outcome.file + "\n" + why, why};
    }
    outcome.created = true;
    RemoveJournalOf(outcome.file);
    RemoveJournalOf(temporary); // kept by the driver where the folder is its owner's alone
    if (previous && previous->string() != outcome.file) {
        ::unlink(previous->c_str());
        RemoveJournalOf(previous->string());
    }
    // The new file is in place whatever the sync says: it is recorded, and a
    // failed sync is reported, as a power cut may still take the file back.
    const int syncError = files::syncFolder(dir);

    KeyDatabaseDir = dir;
    settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", dir);
    // The file is the key database now: a server named before would still take the key tables.
    settings.DeleteSetting("Sorvane", "Connect", kKeyServerSetting);
    ClearKeyConnectStrings(settings);
    if (syncError != 0) {
        outcome.ok = false;
        outcome.reason = outcome.file + " foi criado, mas a pasta " + dir +
                         " não pôde ser sincronizada com o disco (" + std::strerror(syncError) +
                         "): uma queda de energia ainda pode desfazer a criação";
    }
    return outcome;
}

KeyDatabaseOutcome RemoveKeyDatabaseAt(SettingsStore& settings, const std::string& dir) {
    KeyDatabaseOutcome outcome;
    const std::string expected = dir + kKeyDatabaseFileName;
    // The name start-up found may differ in case from the one we would build.
    const auto found = FindKeyDatabase(expected);
    outcome.file = found ? found->string() : expected;
    std::string failed;
    if (!RemoveKeyDataSource()) {
        const std::string why = LastInstallerError();
        failed += "o DSN " + std::string(kKeyDataSourceName) + " não foi removido" +
                  (why.empty() ? "" : "\n" + why);
    }
    if (found) {
        // A file that cannot be deleted stays readable by those who only read.
        std::string ignored;
        FinishInterruptedUpdate(outcome.file, ignored);
        if (!DeleteFile(outcome.file))
            failed += (failed.empty() ? "" : "\n") + std::string("não foi possível apagar ") +
                      outcome.file + " (" + std::strerror(errno) + ")";
        else
            RemoveJournalOf(outcome.file);
    }
    ClearKeyConnectStrings(settings);
    outcome.ok = failed.empty();
    outcome.reason = failed;
    return outcome;
}

} // namespace qdb
