// Start-up's checks, the shared globals and the number rule of stored positions.
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace fs = std::filesystem;

namespace qdb {

std::string KeyDatabaseDir;
std::string CurrentSystem;

namespace {

// An ordinary file that is not hidden; a link to one counts, as the file it names.
bool IsVisibleFile(const fs::path& path) {
    std::error_code error;
    const std::string name = path.filename().string();
    return !name.empty() && name[0] != '.' && fs::is_regular_file(path, error);
}

} // namespace

std::optional<fs::path> FindKeyDatabase(const std::string& path) {
    try {
        const fs::path wanted(path);
        const std::string name = wanted.filename().string();
        if (!SameName(name, kKeyDatabaseFileName))
            return std::nullopt;
        if (IsVisibleFile(wanted))
            return wanted;
        // The name compare ignores case, the file system does not: look in
        // the directory. Of several spellings the first in name order wins.
        const fs::path dir = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
        std::optional<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const fs::path candidate = entry.path();
            if (SameName(candidate.filename().string(), name) && IsVisibleFile(candidate) &&
                (!found || candidate.filename() < found->filename()))
                found = candidate;
        }
        return found;
    } catch (...) {
        // A missing or unreadable directory is a missing file.
        return std::nullopt;
    }
}

bool KeyDatabaseExists(const std::string& path) { return FindKeyDatabase(path).has_value(); }

void ClearKeyConnectStrings(SettingsStore& settings) {
    const auto systems = settings.ListSystems();
    if (!systems)
        return;
    for (const std::string& system : *systems)
        settings.DeleteSetting(TrimSpaces(system), "CONNECT", "PK Connect String");
}

std::string ConfiguredKeyDatabaseDir(const SettingsStore& settings) {
    std::string dir = TrimSpaces(settings.GetSetting("Sorvane", "Connect", "Path VadidiZU", ""));
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

bool CheckKeyDatabaseAtStartup(SettingsStore& settings) {
    KeyDatabaseDir = ConfiguredKeyDatabaseDir(settings);
    if (KeyDatabaseDir.empty()) {
        ClearKeyConnectStrings(settings);
        return false;
    }
    if (KeyDatabaseExists(KeyDatabaseDir + kKeyDatabaseFileName))
        return true;
    ClearKeyConnectStrings(settings);
    return false;
}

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
    if (end - digitsStart == 0 || text.substr(digitsStart, end - digitsStart) == ".")
        return 0;
    // from_chars takes neither "+" nor the C locale's decimal point into account.
    size_t numberStart = text[begin] == '+' ? begin + 1 : begin;
    double value = 0;
    auto [ptr, error] = std::from_chars(text.data() + numberStart, text.data() + end, value);
    (void)ptr;
    return error == std::errc() ? value : 0;
}

std::string NumberText(long long value) { return std::to_string(value); }

} // namespace qdb
