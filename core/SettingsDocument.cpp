/*
 * Turns settings text into a list of lines and blocks, answers lookups by names folded for case,
 * edits single lines and joins them into text again. Each line keeps its raw text, so comments,
 * spacing and untouched entries are written back as they were read. Lines refer to their block by
 * index, and firstEntry_ maps a block and key to a position in lines_. Any edit that adds or
 * removes lines must therefore end in Reindex before the next Find. Parse throws SettingsError at
 * the first malformed line, so no half-read document is returned.
 */
#include "core/SettingsDocument.h"
#include "core/Text.h"

#include <cstdio>
#include <utility>

namespace fs = std::filesystem;

namespace qdb {

namespace {

constexpr const char* kSystemsSection = "Systems";

bool HasControl(const std::string& text) {
    // unsigned matters: where char is signed, the bytes of accented UTF-8 letters would be
    // negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A name the file can hold as it is: no surrounding blanks, no control characters.
bool PlainName(const std::string& name) {
    return !name.empty() && !HasControl(name) && TrimBlanks(name) == name;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Quotes are used only where the plain text would not read back the same. Nothing after "key="
// reads as an empty value, but an empty line of its own would be taken for a blank line. Quotes or
// backslashes inside a value need no care, as in C:\dados, because DecodeSettingValue reads
// escapes only when the first character is a quote.
bool NeedsQuotes(const std::string& value, bool aloneOnLine) {
    if (value.empty())
        return aloneOnLine;
    if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"' ||
        HasControl(value))
        return true;
    // A system name is a line of its own: keep it from reading as a comment or header.
    return aloneOnLine && (value.front() == ';' || value.front() == '#' || value.front() == '[');
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string FileLineError(const fs::path& file, size_t number, const std::string& reason) {
    return "Arquivo de configurações " + file.string() + " inválido na linha " +
           std::to_string(number) + ": " + reason + ".";
}

} // namespace

// Writes what DecodeSettingValue reads back. A value of a, tab, b needs quotes for its control
// character and becomes "a\tb", with the tab as two characters.
std::string EncodeSettingValue(const std::string& value, bool aloneOnLine) {
    if (!NeedsQuotes(value, aloneOnLine))
        return value;
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Room for the backslash, the x, two digits and the terminator; a byte never needs
                // more than two digits.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable in the file.
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Text that does not start with a quote is returned trimmed, with its backslashes taken literally.
// Otherwise the quoted part is unescaped, and nullopt with a reason is returned if it is
// malformed. reason is left untouched on success.
std::optional<std::string> DecodeSettingValue(const std::string& text, std::string& reason) {
    std::string trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.front() != '"')
        return trimmed;
    std::string value;
    size_t i = 1;
    // Stops at the closing quote and leaves i on it for the two checks below. An escaped quote
    // does not end the loop, since the switch has already consumed it.
    for (; i < trimmed.size() && trimmed[i] != '"'; ++i) {
        if (trimmed[i] != '\\') {
            value += trimmed[i];
            continue;
        }
        // A backslash as the last character leaves i at the end of the text, which is then
        // reported as unclosed quotes.
        if (++i >= trimmed.size())
            break;
        switch (trimmed[i]) {
        case '\\':
            value += '\\';
            break;
        case '"':
            value += '"';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'x': {
            // i stands on the x. For \x4A, high is 4 and low is 10, giving 74, the letter J; i
            // then moves by 2 to the last digit and the loop steps past it. The size checks keep a
            // cut-off \x4 from reading beyond the text.
            int high = i + 1 < trimmed.size() ? HexDigit(trimmed[i + 1]) : -1;
            int low = i + 2 < trimmed.size() ? HexDigit(trimmed[i + 2]) : -1;
            if (high < 0 || low < 0) {
                reason = "\\x sem dois dígitos hexadecimais";
                return std::nullopt;
            }
            if (high == 0 && low == 0) {
                reason = "\\x00: um valor não pode conter o byte NUL";
                return std::nullopt;
            }
            value += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            reason = std::string("sequência de escape desconhecida \\") + trimmed[i];
            return std::nullopt;
        }
    }
    if (i >= trimmed.size()) {
        reason = "aspas não fechadas";
        return std::nullopt;
    }
    // trimmed has no blanks at its end, so anything after the closing quote is real text, as in
    // "a"b.
    if (i + 1 != trimmed.size()) {
        reason = "texto depois das aspas de fechamento";
        return std::nullopt;
    }
    return value;
}

// ---- reading ---------------------------------------------------------------

SettingsDocument SettingsDocument::Parse(const std::string& text, const fs::path& file) {
    SettingsDocument doc;
    bool inBlock = false;
    size_t start = 0;
    size_t number = 0;
    // Text that ends in a line feed yields no extra empty line: start then equals the size and the
    // loop ends.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Line line;
        line.raw = text.substr(start, end - start);
        start = end + 1;
        ++number;

        // The byte-order mark and the carriage return are removed from this copy only; raw keeps
        // them for writing back.
        std::string content = line.raw;
        if (number == 1 && content.rfind("\xEF\xBB\xBF", 0) == 0)
            content.erase(0, 3); // a byte-order mark left by an editor
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        const std::string trimmed = TrimBlanks(content);
        // fail always throws, so the code after a failed check may rely on what was checked.
        auto fail = [&](const std::string& reason) {
            throw SettingsError(FileLineError(file, number, reason));
        };
        // Every name and value is handed on as a C string, which a NUL would cut.
        if (content.find('\0') != std::string::npos)
            fail("um byte NUL");
        auto decode = [&](const std::string& encoded) {
            std::string reason;
            std::optional<std::string> value = DecodeSettingValue(encoded, reason);
            if (!value)
                fail(reason);
            return std::move(*value);
        };

        // Tested before the section check, so blank lines and comments may stand above the first
        // header.
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            line.kind = Line::Other;
        } else if (trimmed[0] == '[') {
            // A lone "[" fails here too, so the substr below has both brackets to remove.
            if (trimmed.back() != ']')
                fail("cabeçalho de seção sem \"]\"");
            const std::string inner = trimmed.substr(1, trimmed.size() - 2);
            Block block;
            // The first backslash divides the names: [A\B\C] is application A, section B\C. This
            // is why CanHold refuses a backslash in an application but not in a section.
            size_t slash = inner.find('\\');
            if (slash == std::string::npos) {
                if (!SameName(TrimBlanks(inner), kSystemsSection))
                    fail("seção sem \"\\\" entre aplicação e seção (só [Systems] não tem)");
                block.systems = true;
                doc.hasSystems_ = true;
            } else {
                block.application = TrimBlanks(inner.substr(0, slash));
                block.section = TrimBlanks(inner.substr(slash + 1));
                if (block.application.empty() || block.section.empty())
                    fail("nome de aplicação ou de seção vazio");
                block.folded = FoldBlock(block.application, block.section);
            }
            line.kind = Line::Header;
            // A repeated header opens a second block with the same folded name. Lookups compare
            // that name and not the index, so the two act as one section.
            doc.blocks_.push_back(block);
            inBlock = true;
        } else if (!inBlock) {
            fail("linha fora de uma seção");
        } else if (doc.blocks_.back().systems) {
            line.value = decode(content);
            line.kind = Line::SystemName;
        } else {
            // Only the first "=" divides, so a connect string may hold more: PK=DSN=x;UID=y is key
            // PK with value DSN=x;UID=y.
            size_t equals = content.find('=');
            if (equals == std::string::npos)
                fail("linha sem \"=\"");
            line.key = TrimBlanks(content.substr(0, equals));
            if (line.key.empty())
                fail("chave vazia antes de \"=\"");
            line.foldedKey = FoldCase(line.key);
            line.value = decode(content.substr(equals + 1));
            line.kind = Line::Entry;
        }
        // A header belongs to the block it has just opened. Lines above the first header get 0
        // without belonging to a block; they are all of kind Other, whose index is not used.
        line.block = doc.blocks_.empty() ? 0 : doc.blocks_.size() - 1;
        doc.lines_.push_back(std::move(line));
    }
    doc.Reindex();
    return doc;
}

// Each line gets a line feed, so a last line read without one gains it.
std::string SettingsDocument::Text() const {
    std::string text;
    for (const Line& line : lines_)
        text += line.raw + "\n";
    return text;
}

// Refuses names that Parse would split or classify differently: a key a=b would come back as key
// a, and one starting with ";" as a comment. PlainName has refused an empty key before key[0] is
// read.
bool SettingsDocument::CanHold(const std::string& application, const std::string& section,
                               const std::string& key) {
    return PlainName(application) && application.find('\\') == std::string::npos &&
           PlainName(section) && PlainName(key) && key.find('=') == std::string::npos &&
           key[0] != '[' && key[0] != ';' && key[0] != '#';
}

// An empty name, blanks at the ends or a leading "[" are accepted, because EncodeSettingValue puts
// such a name in quotes.
bool SettingsDocument::CanHoldSystem(const std::string& name) { return !HasControl(name); }

std::string SettingsDocument::FoldBlock(const std::string& application,
                                        const std::string& section) {
    return FoldCase(application) + '\\' + FoldCase(section);
}

// No name read from the file holds a line feed, so it cannot make two pairs one.
std::string SettingsDocument::IndexKey(const std::string& foldedBlock,
                                       const std::string& foldedKey) {
    return foldedBlock + '\n' + foldedKey;
}

// The kind is tested first, so blocks_ is indexed only for entries, which have a valid block.
bool SettingsDocument::IsEntry(const Line& line, const std::string& foldedBlock,
                               const std::string& foldedKey) const {
    return line.kind == Line::Entry && line.foldedKey == foldedKey &&
           blocks_[line.block].folded == foldedBlock;
}

void SettingsDocument::Reindex() {
    firstEntry_.clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // emplace keeps the position already stored, so the first of several equal entries is the
        // one found, the same one that Set keeps.
        if (line.kind == Line::Entry)
            firstEntry_.emplace(IndexKey(blocks_[line.block].folded, line.foldedKey), i);
    }
}

// The pointer leads into lines_ and is good only until the next edit; nullptr means no such entry,
// while an empty value gives a pointer to an empty string.
const std::string* SettingsDocument::Find(const std::string& application,
                                          const std::string& section,
                                          const std::string& key) const {
    auto found = firstEntry_.find(IndexKey(FoldBlock(application, section), FoldCase(key)));
    return found == firstEntry_.end() ? nullptr : &lines_[found->second].value;
}

// nullopt means that no [Systems] header exists; an empty list means that the section is there
// without names.
std::optional<std::vector<std::string>> SettingsDocument::Systems() const {
    if (!hasSystems_)
        return std::nullopt;
    std::vector<std::string> names;
    for (const Line& line : lines_)
        if (line.kind == Line::SystemName)
            names.push_back(line.value);
    return names;
}

// Gives the lines in file order, repeated entries included. A system name is told apart by its
// empty application, section and key.
std::vector<SettingsDocument::Entry> SettingsDocument::Entries() const {
    std::vector<Entry> entries;
    for (const Line& line : lines_) {
        if (line.kind == Line::Entry)
            entries.push_back({blocks_[line.block].application, blocks_[line.block].section,
                               line.key, line.value});
        else if (line.kind == Line::SystemName)
            entries.push_back({{}, {}, {}, line.value});
    }
    return entries;
}

// ---- editing ---------------------------------------------------------------

// Where a new line of a block goes: after the last header or entry of the
// last block that matches, or nowhere (npos) when no block matches.
size_t SettingsDocument::InsertionPoint(bool systems, const std::string& foldedBlock) const {
    size_t position = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // Blank lines and comments do not move the position. With a header, an entry, a blank line
        // and the next header at 0 to 3, a new entry goes to 2, before the blank line that
        // separates the blocks.
        if (line.kind == Line::Other)
            continue;
        const Block& block = blocks_[line.block];
        if (block.systems == systems && (systems || block.folded == foldedBlock))
            position = i + 1;
    }
    return position;
}

// Puts the line after the last one of its block, or in a new block at the end.
void SettingsDocument::Insert(Line line, bool systems, const std::string& foldedBlock,
                              const std::string& header, Block block) {
    const size_t at = InsertionPoint(systems, foldedBlock);
    if (at != std::string::npos) {
        // The caller's index is a placeholder; the real one comes from the matching line just
        // above, which exists because a found position is at least 1.
        line.block = lines_[at - 1].block;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return;
    }
    // A blank line sets the new block apart, unless the document is empty or already ends in one.
    if (!lines_.empty() && !TrimBlanks(lines_.back().raw).empty())
        lines_.push_back(Line{Line::Other, "", 0, {}, {}, {}});
    blocks_.push_back(std::move(block));
    const size_t index = blocks_.size() - 1;
    lines_.push_back(Line{Line::Header, header, index, {}, {}, {}});
    line.block = index;
    lines_.push_back(std::move(line));
}

// Rewrites the first matching entry, erases the later ones, or inserts a new entry if there is
// none; returns whether anything changed. The names are not checked here, so they must already
// satisfy CanHold.
bool SettingsDocument::Set(const std::string& application, const std::string& section,
                           const std::string& key, const std::string& value) {
    const std::string block = FoldBlock(application, section), folded = FoldCase(key);
    const std::string encoded = EncodeSettingValue(value, false);
    bool found = false;
    bool changed = false;
    for (size_t i = 0; i < lines_.size();) {
        Line& line = lines_[i];
        if (!IsEntry(line, block, folded)) {
            ++i;
            continue;
        }
        if (found) { // later entries of the name would only confuse a reader
            // i stays where it is, since the next line has moved into this position.
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
            continue;
        }
        found = true;
        // Decoded values are compared, so an entry that already holds the value keeps its own
        // spacing and quotes.
        if (line.value != value) {
            line.raw = line.key + "=" + encoded; // the key keeps its written case
            line.value = value;
            changed = true;
        }
        ++i;
    }
    if (!found) {
        Insert(Line{Line::Entry, key + "=" + encoded, 0, key, value, folded}, false, block,
               "[" + application + "\\" + section + "]", Block{false, application, section, block});
        changed = true;
    }
    if (changed)
        Reindex();
    return changed;
}

// Removes every entry of the name, so that no later duplicate comes to light in its place. The
// header stays even when its block is left empty.
bool SettingsDocument::Delete(const std::string& application, const std::string& section,
                              const std::string& key) {
    const std::string block = FoldBlock(application, section), folded = FoldCase(key);
    const size_t before = lines_.size();
    std::erase_if(lines_, [&](const Line& line) { return IsEntry(line, block, folded); });
    if (lines_.size() == before)
        return false;
    Reindex();
    return true;
}

bool SettingsDocument::AddSystem(const std::string& name) {
    for (const Line& line : lines_)
        if (line.kind == Line::SystemName && SameName(line.value, name))
            return false;
    // The header and the block passed here are used only if the document has no [Systems] section
    // yet.
    Insert(Line{Line::SystemName, EncodeSettingValue(name, true), 0, {}, name, {}}, true, {},
           std::string("[") + kSystemsSection + "]", Block{true, {}, {}, {}});
    hasSystems_ = true;
    Reindex();
    return true;
}

bool SettingsDocument::RemoveSystem(const std::string& name) {
    const size_t before = lines_.size();
    std::erase_if(lines_, [&](const Line& line) {
        return line.kind == Line::SystemName && SameName(line.value, name);
    });
    if (lines_.size() == before)
        return false;
    // System names are not in the index, but removing their lines shifts the positions of the
    // entries below them.
    Reindex();
    return true;
}

} // namespace qdb
