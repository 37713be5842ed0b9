/*
 * Reads an ini file into nested maps and lets a stretch of a test run with another user's ids. The
 * constructor makes the switch and the destructor undoes it, for root only; a process of an
 * ordinary user passes through unchanged. The sandbox is opened before the ids change, because
 * afterwards its modes could no longer be altered.
 */
#include "tests/keydb/KeydbSupport.h"

#include "tests/support/TestSandbox.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qdb::test {

namespace {
constexpr uid_t kNobody = 65534;

std::string lower(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values, which accented
    // letters can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // With " a b\t" the first kept position is 1 and the last 3, so 3 characters remain: "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

IniSections readIni(const fs::path& file) {
    IniSections sections;
    std::ifstream in(file);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Creates the entry, so that a section without any keys still counts as present.
            sections[section];
            continue;
        }
        const auto equals = line.find('=');
        // Only the first '=' splits the line, so a value may contain more of them. A repeated key
        // keeps its last value.
        if (equals != std::string::npos)
            sections[section][lower(trimmed(line.substr(0, equals)))] =
                trimmed(line.substr(equals + 1));
    }
    return sections;
}

Unprivileged::Unprivileged() {
    if (geteuid() != 0)
        return;
    openSandbox();
    // Real ids too (access() checks those); the saved ones stay root's so the
    // test can take them back.
    if (setresgid(kNobody, kNobody, 0) != 0 || setresuid(kNobody, kNobody, 0) != 0)
        throw std::runtime_error("cannot take nobody's ids");
    switched_ = true;
}

Unprivileged::~Unprivileged() {
    // The reverse order: root's user id is needed before the group can be restored. A destructor
    // must not throw, and running on with the wrong ids would spoil later tests, hence the abort.
    if (switched_ && (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0))
        std::abort();
}

void Unprivileged::openSandbox() {
    const fs::path root = TestSandbox::instance().root();
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(TestSandbox::instance().odbcDir(),
                    fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
}

std::string Unprivileged::commandPrefix() { return geteuid() == 0 ? "runuser -u nobody -- " : ""; }

void Unprivileged::giveAway(const fs::path& path) {
    if (geteuid() != 0)
        return;
    if (chown(path.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (chown(entry.path().c_str(), kNobody, kNobody) != 0)
                throw std::runtime_error("cannot hand " + entry.path().string() + " to nobody");
}

} // namespace qdb::test
