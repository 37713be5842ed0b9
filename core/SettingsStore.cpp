// The settings file: parsing that keeps every line, and writes that other
// programs writing at the same time cannot lose or half-see.
#include "core/SettingsStore.h"
#include "core/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace qdb {

namespace {

constexpr const char* kSystemsSection = "Systems";
constexpr const char* kTempInfix = ".tmp-";

// ---- names -----------------------------------------------------------------

bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A name the file can hold as it is: no surrounding blanks, no control characters.
bool PlainName(const std::string& name) {
    return !name.empty() && !HasControl(name) && TrimBlanks(name) == name;
}

bool ValidApplication(const std::string& name) {
    return PlainName(name) && name.find('\\') == std::string::npos;
}
bool ValidSection(const std::string& name) { return PlainName(name); }
bool ValidKey(const std::string& name) {
    return PlainName(name) && name.find('=') == std::string::npos && name[0] != '[' &&
           name[0] != ';' && name[0] != '#';
}

// ---- values ----------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool NeedsQuotes(const std::string& value, bool aloneOnLine) {
    if (value.empty())
        return aloneOnLine;
    if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"' || HasControl(value))
        return true;
    // A system name is a line of its own: keep it from reading as a comment or header.
    return aloneOnLine && (value.front() == ';' || value.front() == '#' || value.front() == '[');
}

std::string EncodeValue(const std::string& value, bool aloneOnLine) {
    if (!NeedsQuotes(value, aloneOnLine))
        return value;
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the text after "=" (or a whole system line). Gives false with a
// reason when a quoted value is malformed.
bool DecodeValue(const std::string& text, std::string& value, std::string& reason) {
    std::string trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.front() != '"') {
        value = trimmed;
        return true;
    }
    value.clear();
    size_t i = 1;
    for (; i < trimmed.size() && trimmed[i] != '"'; ++i) {
        if (trimmed[i] != '\\') {
            value += trimmed[i];
            continue;
        }
        if (++i >= trimmed.size())
            break;
        switch (trimmed[i]) {
        case '\\': value += '\\'; break;
        case '"': value += '"'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'x': {
            int high = i + 1 < trimmed.size() ? HexDigit(trimmed[i + 1]) : -1;
            int low = i + 2 < trimmed.size() ? HexDigit(trimmed[i + 2]) : -1;
            if (high < 0 || low < 0) {
                reason = "\\x sem dois dígitos hexadecimais";
                return false;
            }
            value += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            reason = std::string("sequência de escape desconhecida \\") + trimmed[i];
            return false;
        }
    }
    if (i >= trimmed.size()) {
        reason = "aspas não fechadas";
        return false;
    }
    if (i + 1 != trimmed.size()) {
        reason = "texto depois das aspas de fechamento";
        return false;
    }
    return true;
}

// ---- the parsed file -------------------------------------------------------

struct Block {
    bool systems = false;
    std::string application, section;
    std::string folded; // application and section folded, for matching

    static std::string Fold2(const std::string& application, const std::string& section) {
        return FoldCase(application) + '\\' + FoldCase(section);
    }
};

struct Line {
    enum Kind { Other, Header, Entry, SystemName } kind = Other;
    std::string raw;   // as read, without its line feed
    size_t block = 0;  // index into Document::blocks; meaningful for all but leading lines
    std::string key, value;
    std::string foldedKey;
};

struct Document {
    std::vector<Line> lines;
    std::vector<Block> blocks;
    bool hasSystems = false;

    // An entry of the folded block name and key (see Block::Fold2).
    bool IsEntry(const Line& line, const std::string& foldedBlock,
                 const std::string& foldedKey) const {
        return line.kind == Line::Entry && line.foldedKey == foldedKey &&
               blocks[line.block].folded == foldedBlock;
    }

    std::string Text() const {
        std::string text;
        for (const Line& line : lines)
            text += line.raw + "\n";
        return text;
    }
};

std::string FileLineError(const fs::path& file, size_t number, const std::string& reason) {
    return "Arquivo de configurações " + file.string() + " inválido na linha " +
           std::to_string(number) + ": " + reason + ".";
}

Document Parse(const std::string& text, const fs::path& file) {
    Document doc;
    bool inBlock = false;
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Line line;
        line.raw = text.substr(start, end - start);
        start = end + 1;
        ++number;

        std::string content = line.raw;
        if (number == 1 && content.rfind("\xEF\xBB\xBF", 0) == 0)
            content.erase(0, 3); // a byte-order mark left by an editor
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        const std::string trimmed = TrimBlanks(content);
        auto fail = [&](const std::string& reason) {
            throw SettingsError(FileLineError(file, number, reason));
        };

        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            line.kind = Line::Other;
        } else if (trimmed[0] == '[') {
            if (trimmed.back() != ']')
                fail("cabeçalho de seção sem \"]\"");
            const std::string inner = trimmed.substr(1, trimmed.size() - 2);
            Block block;
            size_t slash = inner.find('\\');
            if (slash == std::string::npos) {
                if (!SameName(TrimBlanks(inner), kSystemsSection))
                    fail("seção sem \"\\\" entre aplicação e seção (só [Systems] não tem)");
                block.systems = true;
                doc.hasSystems = true;
            } else {
                block.application = TrimBlanks(inner.substr(0, slash));
                block.section = TrimBlanks(inner.substr(slash + 1));
                if (block.application.empty() || block.section.empty())
                    fail("nome de aplicação ou de seção vazio");
                block.folded = Block::Fold2(block.application, block.section);
            }
            line.kind = Line::Header;
            doc.blocks.push_back(block);
            inBlock = true;
        } else if (!inBlock) {
            fail("linha fora de uma seção");
        } else if (doc.blocks.back().systems) {
            std::string reason;
            if (!DecodeValue(content, line.value, reason))
                fail(reason);
            line.kind = Line::SystemName;
        } else {
            size_t equals = content.find('=');
            if (equals == std::string::npos)
                fail("linha sem \"=\"");
            line.key = TrimBlanks(content.substr(0, equals));
            if (line.key.empty())
                fail("chave vazia antes de \"=\"");
            line.foldedKey = FoldCase(line.key);
            std::string reason;
            if (!DecodeValue(content.substr(equals + 1), line.value, reason))
                fail(reason);
            line.kind = Line::Entry;
        }
        line.block = doc.blocks.empty() ? 0 : doc.blocks.size() - 1;
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

// ---- files -----------------------------------------------------------------

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // close() reports a late write error (NFS): the caller must see it.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::string ErrnoText(int error) { return std::strerror(error); }

// what: "ler o arquivo de configurações" and the like; the path follows it.
[[noreturn]] void FailFile(const std::string& what, const fs::path& path, int error) {
    throw SettingsError("Não foi possível " + what + " " + path.string() + ": " +
                        ErrnoText(error) + ".");
}

constexpr const char* kRead = "ler o arquivo de configurações";
constexpr const char* kWrite = "gravar o arquivo de configurações";

// The file's text; nullopt when it does not exist.
std::optional<std::string> ReadText(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        FailFile(kRead, file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        FailFile(kRead, file, errno);
    if (!S_ISREG(info.st_mode))
        FailFile(kRead, file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailFile(kRead, file, errno);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void MakeOwnerOnlyDirs(const fs::path& dir) {
    if (dir.empty() || fs::exists(dir))
        return;
    MakeOwnerOnlyDirs(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        FailFile("criar a pasta de configurações", dir, errno);
}

// Holds the store's lock file locked for as long as it lives.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file)
        : path_(file.string() + ".lock"),
          fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_.get() < 0)
            FailFile("bloquear o arquivo de configurações com", path_, errno);
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                FailFile("bloquear o arquivo de configurações com", path_, errno);
        }
    }
    // Closing the descriptor releases the lock.

private:
    fs::path path_;
    UniqueFd fd_;
};

// Temporary files of writers that died before their rename. Only a writer
// holding the lock has one, so under the lock every one found is stale.
void RemoveStaleTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + kTempInfix;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            fs::remove(entry.path(), error);
    }
}

void WriteAll(int fd, const std::string& text, const fs::path& temp) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailFile(kWrite, temp, errno);
        }
        done += static_cast<size_t>(n);
    }
}

void Replace(const fs::path& file, const std::string& text) {
    std::string pattern = file.string() + kTempInfix + "XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC)); // created 0600
    if (fd.get() < 0)
        FailFile("criar a cópia temporária do arquivo de configurações", file, errno);
    const fs::path temp = pattern;
    try {
        if (::fchmod(fd.get(), 0600) != 0)
            FailFile(kWrite, temp, errno);
        WriteAll(fd.get(), text, temp);
        if (::fsync(fd.get()) != 0)
            FailFile(kWrite, temp, errno);
        if (fd.close() != 0)
            FailFile(kWrite, temp, errno);
        if (::rename(temp.c_str(), file.c_str()) != 0)
            FailFile(kWrite, file, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is done; syncing the folder only makes it survive a power cut.
    UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// Reads, changes and rewrites the file under the lock. change gives false
// when it changed nothing; the file is then left alone.
void Update(const fs::path& file, const std::function<bool(Document&)>& change) {
    MakeOwnerOnlyDirs(file.parent_path());
    WriteLock lock(file);
    std::optional<std::string> text = ReadText(file);
    Document doc = text ? Parse(*text, file) : Document{};
    if (!change(doc))
        return;
    const std::string newText = doc.Text();
    Parse(newText, file); // never write what this store could not read back
    RemoveStaleTemporaries(file);
    Replace(file, newText);
}

Document Load(const fs::path& file) {
    std::optional<std::string> text = ReadText(file);
    return text ? Parse(*text, file) : Document{};
}

// Where a new line of a block goes: after the last header or entry of the
// last block that matches, or nowhere (npos) when no block matches.
size_t InsertionPoint(const Document& doc, const std::function<bool(const Block&)>& matches) {
    size_t position = std::string::npos;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (line.kind != Line::Other && matches(doc.blocks[line.block]))
            position = i + 1;
    }
    return position;
}

void AppendBlock(Document& doc, const std::string& header, Block block, Line line) {
    if (!doc.lines.empty() && !TrimBlanks(doc.lines.back().raw).empty())
        doc.lines.push_back(Line{Line::Other, "", 0, {}, {}, {}});
    doc.blocks.push_back(std::move(block));
    size_t index = doc.blocks.size() - 1;
    doc.lines.push_back(Line{Line::Header, header, index, {}, {}, {}});
    line.block = index;
    doc.lines.push_back(std::move(line));
}

} // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

fs::path SettingsStore::defaultPath() {
    return XdgBaseDir("XDG_CONFIG_HOME", ".config") / "sorvane" / "settings.ini";
}

SettingsStore& SettingsStore::instance() {
    static SettingsStore store(defaultPath());
    return store;
}

std::string SettingsStore::GetSetting(const std::string& application, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
    const Document doc = Load(file_);
    const std::string block = Block::Fold2(application, section), folded = FoldCase(key);
    for (const Line& line : doc.lines)
        if (doc.IsEntry(line, block, folded))
            return line.value; // the first entry of a name counts
    return defaultValue;
}

void SettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value) {
    if (!ValidApplication(application) || !ValidSection(section) || !ValidKey(key))
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar o nome [" + application + "\\" + section + "] " +
                            key + ".");
    const std::string block = Block::Fold2(application, section), folded = FoldCase(key);
    Update(file_, [&](Document& doc) {
        const std::string encoded = EncodeValue(value, false);
        bool found = false;
        bool changed = false;
        for (size_t i = 0; i < doc.lines.size();) {
            Line& line = doc.lines[i];
            if (doc.IsEntry(line, block, folded)) {
                if (!found) {
                    found = true;
                    if (line.value != value) {
                        line.raw = line.key + "=" + encoded; // the key keeps its written case
                        line.value = value;
                        changed = true;
                    }
                    ++i;
                } else {
                    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
                    changed = true;
                }
                continue;
            }
            ++i;
        }
        if (found)
            return changed;
        Line entry{Line::Entry, key + "=" + encoded, 0, key, value, folded};
        size_t at = InsertionPoint(doc, [&](const Block& candidate) {
            return !candidate.systems && candidate.folded == block;
        });
        if (at == std::string::npos) {
            AppendBlock(doc, "[" + application + "\\" + section + "]",
                        Block{false, application, section, block}, std::move(entry));
        } else {
            entry.block = doc.lines[at - 1].block;
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        }
        return true;
    });
}

void SettingsStore::DeleteSetting(const std::string& application, const std::string& section,
                                  const std::string& key) {
    const std::string block = Block::Fold2(application, section), folded = FoldCase(key);
    Update(file_, [&](Document& doc) {
        size_t before = doc.lines.size();
        std::erase_if(doc.lines, [&](const Line& line) { return doc.IsEntry(line, block, folded); });
        return doc.lines.size() != before;
    });
}

std::optional<std::vector<std::string>> SettingsStore::ListSystems() const {
    const Document doc = Load(file_);
    if (!doc.hasSystems)
        return std::nullopt;
    std::vector<std::string> names;
    for (const Line& line : doc.lines)
        if (line.kind == Line::SystemName)
            names.push_back(line.value);
    return names;
}

void SettingsStore::AddSystem(const std::string& name) {
    if (HasControl(name))
        throw SettingsError("O arquivo de configurações " + file_.string() +
                            " não pode guardar um nome de sistema com quebra de linha.");
    Update(file_, [&](Document& doc) {
        for (const Line& line : doc.lines)
            if (line.kind == Line::SystemName && SameName(line.value, name))
                return false;
        Line entry{Line::SystemName, EncodeValue(name, true), 0, {}, name, {}};
        size_t at = InsertionPoint(doc, [](const Block& block) { return block.systems; });
        if (at == std::string::npos) {
            AppendBlock(doc, std::string("[") + kSystemsSection + "]", Block{true, {}, {}, {}},
                        std::move(entry));
            doc.hasSystems = true;
        } else {
            entry.block = doc.lines[at - 1].block;
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        }
        return true;
    });
}

void SettingsStore::RemoveSystem(const std::string& name) {
    Update(file_, [&](Document& doc) {
        size_t before = doc.lines.size();
        std::erase_if(doc.lines, [&](const Line& line) {
            return line.kind == Line::SystemName && SameName(line.value, name);
        });
        return doc.lines.size() != before;
    });
}

} // namespace qdb
