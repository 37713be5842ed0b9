#include "files/NameCase.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace qdb::files {

namespace {

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

} // namespace

CaseMatch filesNamedIgnoringCase(const fs::path& path) {
    CaseMatch match;
    const std::string name = path.filename().string();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code notRegular;
        if (sameIgnoringAsciiCase(it->path().filename().string(), name) &&
            it->is_regular_file(notRegular))
            match.files.push_back(it->path());
    }
    if (error) {
        match.folderError = error.value();
        match.files.clear();
    }
    std::sort(match.files.begin(), match.files.end());
    return match;
}

std::string matchNames(const CaseMatch& match) {
    std::string names;
    for (const fs::path& file : match.files)
        names += (names.empty() ? "" : ", ") + file.filename().string();
    return names;
}

} // namespace qdb::files
