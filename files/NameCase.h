// The family's programs name files without regard to letter case; this
// system's names keep it. Where a path names no file, the file its name means:
// the one regular file in its folder whose name differs only in ASCII letter
// case. Several such files are no answer: which one is meant is unclear. The
// key database's driver and the programs that look for it follow this one rule,
// so that what one finds the other opens.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qdb::files {

struct CaseMatch {
    std::vector<std::filesystem::path> files; // in name order; exactly one is the answer
    int folderError = 0;                      // errno: the folder could not be read
};

CaseMatch filesNamedIgnoringCase(const std::filesystem::path& path);

// "a, b": the names of several matches, for a message.
std::string matchNames(const CaseMatch& match);

} // namespace qdb::files
