// The settings file's text as a document: parsing that keeps every line,
// lookups by name, and the edits the store makes, with no file behind it.
// SettingsStore.h describes the format.
#pragma once

#include "core/SettingsError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qdb {

// A value as the file holds it: plain, or in quotes with escapes when it has
// blanks at either end, starts with a quote or holds a control character.
// aloneOnLine: a system name, which must also not read as a comment or header.
std::string EncodeSettingValue(const std::string& value, bool aloneOnLine);
// The value of the text after "=" (or of a whole system line); nullopt with
// the reason when a quoted value is malformed.
std::optional<std::string> DecodeSettingValue(const std::string& text, std::string& reason);

class SettingsDocument {
public:
    // Throws SettingsError naming `file` and the line that cannot be read.
    static SettingsDocument Parse(const std::string& text, const std::filesystem::path& file);

    // The lines, each ended by a line feed; untouched lines as they were read.
    std::string Text() const;

    // Names that the file can hold: not empty, no control characters, no
    // blanks at either end; no "\" in an application, no "=" in a key, and a
    // key that does not read as a header or a comment.
    static bool CanHold(const std::string& application, const std::string& section,
                        const std::string& key);
    static bool CanHoldSystem(const std::string& name); // no control characters

    // The first entry of that name (names match without regard to case).
    const std::string* Find(const std::string& application, const std::string& section,
                            const std::string& key) const;
    // The system lines' names in order; nullopt without a [Systems] section.
    std::optional<std::vector<std::string>> Systems() const;

    // Each gives false when the document already was so. Names must be ones
    // the file can hold.
    bool Set(const std::string& application, const std::string& section, const std::string& key,
             const std::string& value);
    bool Delete(const std::string& application, const std::string& section, const std::string& key);
    bool AddSystem(const std::string& name);
    bool RemoveSystem(const std::string& name);

    // What the lines mean, in file order: for comparing two documents.
    struct Entry {
        std::string application, section; // both empty for a system name
        std::string key, value;           // a system name is its value
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> Entries() const;

private:
    struct Block {
        bool systems = false;
        std::string application, section;
        std::string folded; // application and section folded, for matching
    };
    struct Line {
        enum Kind { Other, Header, Entry, SystemName } kind = Other;
        std::string raw;  // as read, without its line feed
        size_t block = 0; // index into blocks_; meaningful for all but leading lines
        std::string key, value;
        std::string foldedKey;
    };

    static std::string FoldBlock(const std::string& application, const std::string& section);
    static std::string IndexKey(const std::string& foldedBlock, const std::string& foldedKey);
    bool IsEntry(const Line& line, const std::string& foldedBlock,
                 const std::string& foldedKey) const;
    size_t InsertionPoint(bool systems, const std::string& foldedBlock) const;
    void Insert(Line line, bool systems, const std::string& foldedBlock, const std::string& header,
                Block block);
    void Reindex();

    std::vector<Line> lines_;
    std::vector<Block> blocks_;
    bool hasSystems_ = false;
    // The first entry of each folded block and key: reads stay linear in the
    // number of entries.
    std::unordered_map<std::string, size_t> firstEntry_;
};

} // namespace qdb
