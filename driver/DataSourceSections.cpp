/*
 * Finds, rewrites and removes the sections of one data source in the text of an odbc.ini file.
 * Each public function cuts the text into lines that keep their line feeds and looks up the
 * matching sections as index ranges; those that edit then change the list of lines and join it
 * again, so lines outside the edit come back byte for byte. The ranges are plain indexes: an
 * insert or erase shifts whatever lies below it, which is why edits run from the bottom up or
 * adjust the range as they go. Nothing is shared between calls.
 */
#include "driver/DataSourceSections.h"

#include "driver/Utf8.h"
#include "files/Trim.h"

#include <optional>

namespace qdb::driver {

namespace {

// The blanks around an odbc.ini line's parts (its line feed is cut apart).
std::string trimmed(const std::string& s) { return files::trimmed(s, " \t\r\f\v"); }

// The text cut into lines, each with its line feed (the last may lack one).
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A line feed found at 3 makes end 4, so the feed stays with its line: "a\nb" gives "a\n"
        // and "b". No line is ever empty, which content() relies on when it calls back().
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

std::string content(const std::string& line) {
    return trimmed(line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
}

bool isBlankLine(const std::string& line) { return content(line).empty(); }
bool isComment(const std::string& c) { return !c.empty() && (c[0] == '#' || c[0] == ';'); }

// The section name of a header line as unixODBC reads it: after "[", up to
// "]" or the end of the line, trimmed.
std::optional<std::string> headerName(const std::string& line) {
    std::string c = content(line);
    if (c.empty() || c[0] != '[')
        return std::nullopt;
    size_t close = c.find(']');
    return trimmed(c.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

std::optional<std::pair<std::string, std::string>> entryOf(const std::string& line) {
    std::string c = content(line);
    if (c.empty() || isComment(c) || c[0] == '[')
        return std::nullopt;
    // The first "=" splits, so "Key=a=b" gives the value "a=b"; a line without one is a key with
    // an empty value.
    size_t eq = c.find('=');
    if (eq == std::string::npos)
        return std::pair{trimmed(c), std::string()};
    return std::pair{trimmed(c.substr(0, eq)), trimmed(c.substr(eq + 1))};
}

// A section's header line and its last entry line: [header, end) is what
// belongs to it. Comments and blank lines after its last entry belong to
// whatever follows.
struct Section {
    size_t header;
    size_t end;
};

std::vector<Section> sectionsNamed(const std::vector<std::string>& lines, const std::string& dsn) {
    std::vector<Section> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> name = headerName(lines[i]);
        if (!name || !equalsIgnoreCase(*name, dsn))
            continue;
        Section s{i, i + 1};
        // end moves only on an entry line: for "[A]", "x=1", "", "# note", "[B]" the range of A is
        // [0, 2). A header without entries keeps a range of just its own line.
        for (size_t j = i + 1; j < lines.size() && !headerName(lines[j]); ++j)
            if (entryOf(lines[j]))
                s.end = j + 1;
        found.push_back(s);
    }
    return found;
}

std::string entryLine(const std::string& key, const std::string& value) { return key + "=" + value + "\n"; }

std::vector<std::string> sectionLines(const std::string& dsn, const IniEntries& entries) {
    std::vector<std::string> lines{"[" + dsn + "]\n"};
    for (const auto& [key, value] : entries)
        lines.push_back(entryLine(key, value));
    return lines;
}

// Removes the sections from the last one up, so that indexes stay valid.
void erase(std::vector<std::string>& lines, const std::vector<Section>& sections, size_t from) {
    for (size_t k = sections.size(); k-- > from;) {
        Section s = sections[k];
        // One blank line at most goes along; further blank lines and comments stay for what
        // follows.
        if (s.end < lines.size() && isBlankLine(lines[s.end]))
            ++s.end;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                    lines.begin() + static_cast<std::ptrdiff_t>(s.end));
    }
}

} // namespace

bool hasDataSource(const std::string& text, const std::string& dsn) {
    std::vector<std::string> lines = splitLines(text);
    std::vector<Section> sections = sectionsNamed(lines, dsn);
    if (sections.empty())
        return false;
    for (size_t i = sections[0].header + 1; i < sections[0].end; ++i) {
        auto entry = entryOf(lines[i]);
        // The first Driver line decides: an empty value there means no driver, even if a later
        // line names one.
        if (entry && equalsIgnoreCase(entry->first, "Driver"))
            return !entry->second.empty();
    }
    return false;
}

std::string withDataSource(const std::string& text, const std::string& dsn, const IniEntries& entries) {
    std::vector<std::string> lines = splitLines(text);
    std::vector<Section> sections = sectionsNamed(lines, dsn);
    std::vector<std::string> replacement = sectionLines(dsn, entries);
    if (sections.empty()) {
        if (!lines.empty() && lines.back().back() != '\n')
            lines.back() += '\n';
        if (!lines.empty() && !isBlankLine(lines.back()))
            lines.push_back("\n");
        lines.insert(lines.end(), replacement.begin(), replacement.end());
        lines.push_back("\n"); // unixODBC's writer ends each section so
        return joinLines(lines);
    }
    // The later sections lie below the first, so removing them leaves the indexes in sections[0]
    // valid.
    erase(lines, sections, 1);
    const Section& first = sections[0];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first.header),
                lines.begin() + static_cast<std::ptrdiff_t>(first.end));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first.header), replacement.begin(), replacement.end());
    return joinLines(lines);
}

std::string withEntries(const std::string& text, const std::string& dsn, const IniEntries& entries) {
    std::vector<std::string> lines = splitLines(text);
    std::vector<Section> sections = sectionsNamed(lines, dsn);
    if (sections.empty())
        return text;
    Section section = sections[0];
    // Only the last line of the text can lack its line feed; a new entry inserted after it would
    // otherwise run on in the same line.
    if (lines[section.end - 1].back() != '\n')
        lines[section.end - 1] += '\n';
    for (const auto& [key, value] : entries) {
        bool found = false;
        // Stops at the first match, so a key repeated in the section has only its first line
        // rewritten.
        for (size_t i = section.header + 1; i < section.end && !found; ++i) {
            auto entry = entryOf(lines[i]);
            if (entry && equalsIgnoreCase(entry->first, key)) {
                lines[i] = entryLine(entry->first, value); // the key keeps its written case
                found = true;
            }
        }
        // end grows with the insert: with the range [0, 2) a new key lands at index 2 and the next
        // at 3, which keeps the order of entries and lets a repeated new key find its first line.
        if (!found)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section.end++), entryLine(key, value));
    }
    return joinLines(lines);
}

std::string withoutDataSource(const std::string& text, const std::string& dsn) {
    std::vector<std::string> lines = splitLines(text);
    std::vector<Section> sections = sectionsNamed(lines, dsn);
    if (sections.empty())
        return text;
    erase(lines, sections, 0);
    return joinLines(lines);
}

} // namespace qdb::driver
