#include "core/ConnectString.h"

#include "core/Text.h"
#include "files/ConnectString.h"

#include <algorithm>

namespace qdb {

namespace {

constexpr char kMask[] = "****";

// The spellings of each password that a driver may echo, longest first so
// that a shorter one never leaves part of a longer one shown.
std::vector<std::string> SecretsOf(const std::string& connectString) {
    std::vector<std::string> secrets;
    for (const files::ConnectStringEntry& entry : files::parseConnectString(connectString)) {
        if (!IsPasswordKeyword(entry.keyword) || TrimSpaces(entry.value).empty())
            continue;
        const std::string written = connectString.substr(entry.valueAt, entry.valueLength);
        for (const std::string& secret :
             {written, TrimSpaces(written), entry.value, TrimSpaces(entry.value)})
            if (!secret.empty() &&
                std::find(secrets.begin(), secrets.end(), secret) == secrets.end())
                secrets.push_back(secret);
    }
    std::stable_sort(
        secrets.begin(), secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

// Just past the entry's value and the ";" that closes it, if any.
std::size_t EntryEnd(const std::string& text, const files::ConnectStringEntry& entry) {
    const std::size_t end = entry.valueAt + entry.valueLength;
    return end < text.size() && text[end] == ';' ? end + 1 : end;
}

// The connect string without the entries whose keyword is taken, every other
// entry as it was written.
template <typename Taken>
std::string WithoutEntries(const std::string& connectString, Taken taken) {
    // Each entry's text runs from the end of the one before to its value's
    // ";": cut from the last back, so that the earlier places still hold.
    const std::vector<files::ConnectStringEntry> entries = files::parseConnectString(connectString);
    std::string kept = connectString;
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (!taken(entries[i].keyword))
            continue;
        const std::size_t begin = i == 0 ? 0 : EntryEnd(connectString, entries[i - 1]);
        kept.erase(begin, EntryEnd(connectString, entries[i]) - begin);
    }
    return kept;
}

} // namespace

bool IsPasswordKeyword(const std::string& keyword) {
    return SameName(keyword, "PWD") || SameName(keyword, "PASSWORD");
}

std::string WithoutPasswords(const std::string& connectString) {
    return WithoutEntries(connectString, IsPasswordKeyword);
}

std::string WithEntry(const std::string& connectString, const std::string& keyword,
                      const std::string& value) {
    std::string text = WithoutEntries(
        connectString, [&](const std::string& written) { return SameName(written, keyword); });
    const std::size_t last = text.find_last_not_of(files::kKeywordBlanks);
    if (last != std::string::npos && text[last] != ';')
        text += ';';
    return text + keyword + "=" + files::connectStringValue(value);
}

std::string MaskedConnectString(const std::string& connectString) {
    std::string masked = connectString;
    const std::vector<files::ConnectStringEntry> entries = files::parseConnectString(connectString);
    // From the last entry back, so that the earlier places still hold.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (IsPasswordKeyword(entry->keyword) && !TrimSpaces(entry->value).empty())
            masked.replace(entry->valueAt, entry->valueLength, kMask);
    // The same password given again under another keyword is hidden too.
    return WithoutSecrets(masked, connectString);
}

// After each replacement the search goes on behind the mask (sizeof counts the closing null, hence
// the minus 1). Without that step a password "*" would be found again inside its own "****"
// without end.
std::string WithoutSecrets(const std::string& text, const std::string& connectString) {
    std::string shown = text;
    for (const std::string& secret : SecretsOf(connectString))
        for (std::size_t at = shown.find(secret); at != std::string::npos;
             at = shown.find(secret, at + sizeof kMask - 1))
            shown.replace(at, secret.size(), kMask);
    return shown;
}

} // namespace qdb
