// Start-up's checks, the shared globals and the number rule of stored positions.
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "files/NameCase.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace qdb {

std::string KeyDatabaseDir;
std::string CurrentSystem;

namespace {

// The text is copied into a string at once, because strerror may reuse its buffer on a later call.
std::string SystemReason(int error) { return std::strerror(error); }

} // namespace

// Tries the exact path first and searches the folder without regard to case only when nothing
// stands there. The lookup starts as Absent with the path asked for, so a return that sets no
// state means "no such file".
KeyDatabaseLookup LookUpKeyDatabase(const std::string& path) {
    KeyDatabaseLookup lookup;
    const fs::path wanted(path);
    lookup.file = wanted;
    const std::string name = wanted.filename().string();
    // A path whose last part is another name is answered as Absent without touching the disk, even
    // if a file is there.
    if (!SameName(name, kKeyDatabaseFileName))
        return lookup;
    struct stat entry {};
    // stat follows symbolic links, so a link to a regular file counts as Present, and the file
    // reported is the path as given, not the link's target.
    if (::stat(path.c_str(), &entry) == 0) {
        if (S_ISREG(entry.st_mode)) {
            lookup.state = KeyDatabaseLookup::Present;
        } else {
            lookup.state = KeyDatabaseLookup::NotAFile;
            lookup.reason = S_ISDIR(entry.st_mode) ? "é uma pasta" : "não é um arquivo comum";
        }
        return lookup;
    }
    // Kept before the lstat below, which may overwrite errno; the reason must be that of the stat.
    const int error = errno;
    // ENOENT from stat has two meanings: no entry at all, or a link whose target is missing. lstat
    // looks at the link itself, so its success picks out the second. Only a path with no entry
    // goes on to the folder search.
    if (error != ENOENT || ::lstat(path.c_str(), &entry) == 0) {
        // A symbolic link loop, a folder on the way the user may not search,
        // a link to a share not mounted: nothing tells whether the file is there.
        lookup.state = KeyDatabaseLookup::Unreachable;
        lookup.reason = path + ": " + SystemReason(error);
        return lookup;
    }
    // The name compare ignores case, the file system does not: the driver's
    // rule, so that the file found here is the one it opens.
    const files::CaseMatch match = files::filesNamedIgnoringCase(wanted);
    // A bare file name has an empty parent path; "." gives the messages below a folder to name.
    const fs::path dir = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    if (match.folderError != 0) {
        lookup = {KeyDatabaseLookup::Unreachable, wanted,
                  "a pasta " + dir.string() + " não pode ser lida (" +
                      SystemReason(match.folderError) + ")"};
    } else if (match.files.size() == 1) {
        lookup.state = KeyDatabaseLookup::Present;
        // The name as it is written on disk replaces the one asked for: a request for
        // "/dados/VADIDIZU.MDB" may come back as "/dados/vadidizu.mdb".
        lookup.file = match.files.front();
    } else if (match.files.size() > 1) {
        // Not Absent, since candidates do exist: Absent would make CheckKeyDatabaseAtStartup clear
        // the connect strings.
        lookup.state = KeyDatabaseLookup::Unreachable;
        lookup.reason = "vários arquivos em " + dir.string() + " diferem de " + name +
                        " só em maiúsculas e minúsculas (" + files::matchNames(match) +
                        "); não se sabe qual é o Banco: renomeie ou apague os que sobram";
    }
    return lookup;
}

// Absent, Unreachable and NotAFile all become nullopt here; a caller that must tell them apart
// needs LookUpKeyDatabase.
std::optional<fs::path> FindKeyDatabase(const std::string& path) {
    KeyDatabaseLookup lookup = LookUpKeyDatabase(path);
    if (!lookup.present())
        return std::nullopt;
    return lookup.file;
}

bool KeyDatabaseExists(const std::string& path) { return LookUpKeyDatabase(path).present(); }

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "uma pasta";
    if (S_ISFIFO(mode))
        return "um FIFO (pipe nomeado)";
    if (S_ISSOCK(mode))
        return "um socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "um dispositivo";
    return "um arquivo especial";
}

} // namespace

// lstat comes first so that a link is seen as a link, and stat then judges where it leads. A
// failing lstat gives nullopt whatever its cause, so nullopt does not prove that the path is free.
std::optional<std::string> OtherEntryAt(const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0)
        return std::nullopt;
    if (!S_ISLNK(entry.st_mode))
        return S_ISREG(entry.st_mode)
                   ? std::nullopt
                   : std::optional<std::string>("é " + std::string(KindOf(entry.st_mode)));
    std::error_code ignored;
    // An error here leaves the target's name empty in the message instead of throwing.
    const std::string link = "é um link simbólico para " + fs::read_symlink(path, ignored).string();
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return link + ", que não leva a nada (" + SystemReason(errno) + ")";
    if (S_ISREG(target.st_mode))
        return std::nullopt;
    return link + ", que é " + KindOf(target.st_mode);
}

std::string KeyDatabaseLookupText(const KeyDatabaseLookup& lookup) {
    const std::string folder =
        lookup.file.has_parent_path() ? lookup.file.parent_path().string() + "/" : std::string();
    switch (lookup.state) {
    case KeyDatabaseLookup::Present:
        return std::string("o Banco ") + kKeyDatabaseFileName + " está em " + lookup.file.string();
    case KeyDatabaseLookup::Absent:
        return std::string("o Banco ") + kKeyDatabaseFileName + " não existe" +
               (folder.empty() ? "" : " em " + folder);
    case KeyDatabaseLookup::Unreachable:
        return std::string("não é possível alcançar o Banco ") + kKeyDatabaseFileName +
               (folder.empty() ? "" : " em " + folder) + ": " + lookup.reason;
    case KeyDatabaseLookup::NotAFile:
        break;
    }
    return lookup.file.string() + " não é um Banco de Primary Keys: " + lookup.reason;
}

// Each system name is the application under which its CONNECT section is kept. With no list of
// systems nothing is deleted.
void ClearKeyConnectStrings(SettingsStore& settings) {
    const auto systems = settings.ListSystems();
    if (!systems)
        return;
    for (const std::string& system : *systems)
        settings.DeleteSetting(TrimSpaces(system), "CONNECT", "PK Connect String");
}

// "/dados" becomes "/dados/", so that callers can append the file name directly. An empty setting
// stays empty; adding the slash there would turn it into the root folder.
std::string ConfiguredKeyDatabaseDir(const SettingsStore& settings) {
    std::string dir = TrimSpaces(settings.GetSetting("Sorvane", "Connect", "Path VadidiZU", ""));
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Blanks only decide whether a string is recorded; one that is recorded is returned untrimmed.
std::string ConfiguredKeyServer(const SettingsStore& settings) {
    std::string connectString = settings.GetSetting("Sorvane", "Connect", kKeyServerSetting, "");
    return TrimSpaces(connectString).empty() ? std::string() : connectString;
}

// KeyDatabaseDir is filled before the server is considered, so it holds the recorded folder in
// both cases.
KeyDatabaseLookup CheckKeyDatabaseAtStartup(SettingsStore& settings) {
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    if (!ConfiguredKeyServer(settings).empty()) {
        KeyDatabaseLookup onServer;
        onServer.state = KeyDatabaseLookup::Present;
        onServer.onServer = true;
        return onServer;
    }
    // With no folder configured the default lookup stands in, whose state is Absent, so the
    // strings are cleared as for a missing file. Unreachable and NotAFile leave them alone.
    const KeyDatabaseLookup lookup = KeyDatabaseDir.empty()
                                         ? KeyDatabaseLookup{}
                                         : LookUpKeyDatabase(KeyDatabaseDir + kKeyDatabaseFileName);
    if (lookup.state == KeyDatabaseLookup::Absent)
        ClearKeyConnectStrings(settings);
    return lookup;
}

// Marks off the longest plain decimal at the start and converts only that: "  -12.5cm" gives
// -12.5, and "1e5" gives 1, as the exponent is outside the span. Text with no number gives 0.
double ReadNumber(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return 0;
    size_t end = begin;
    if (text[end] == '-' || text[end] == '+')
        ++end;
    const size_t digitsStart = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
    }
    // A sign alone or a lone "." has no digit to convert, while ".5" and "5." pass.
    if (end - digitsStart == 0 || text.substr(digitsStart, end - digitsStart) == ".")
        return 0;
    // from_chars takes neither "+" nor the C locale's decimal point into account.
    size_t numberStart = text[begin] == '+' ? begin + 1 : begin;
    double value = 0;
    auto [ptr, error] = std::from_chars(text.data() + numberStart, text.data() + end, value);
    (void)ptr;
    // A number beyond the range of double also reads as 0.
    return error == std::errc() ? value : 0;
}

std::string NumberText(long long value) { return std::to_string(value); }

} // namespace qdb
