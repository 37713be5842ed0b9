// The settings file's parser and editor. The input is a file's text, then
// optionally a NUL and an edit: an operation letter (S set, D delete, A add a
// system, R remove one) and NUL-separated application, section, key, value.
// What the store would write must read back as the same entries, lookups by
// name must find the first entry of the name, and values must survive their
// encoding.
#include "core/SettingsDocument.h"
#include "core/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using qdb::SettingsDocument;

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings fuzz: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

void CheckValueRoundTrip(const std::string& value) {
    for (bool aloneOnLine : {false, true}) {
        std::string reason;
        const auto decoded =
            qdb::DecodeSettingValue(qdb::EncodeSettingValue(value, aloneOnLine), reason);
        Check(decoded && *decoded == value, "a value does not survive its encoding");
    }
}

// What the store writes must read back as the same document.
SettingsDocument Reparsed(const SettingsDocument& doc) {
    const std::string text = doc.Text();
    SettingsDocument again = SettingsDocument::Parse(text, "fuzz.ini"); // throws: a fault
    Check(again.Entries() == doc.Entries(), "the written text reads back as other entries");
    Check(again.Systems() == doc.Systems(), "the written text reads back as other systems");
    Check(again.Text() == text, "the written text is not kept as it was read");
    return again;
}

// Find gives the first entry whose names match without regard to case.
void CheckLookups(const SettingsDocument& doc) {
    const auto entries = doc.Entries();
    if (entries.size() > 200)
        return;
    for (const auto& entry : entries) {
        if (entry.application.empty())
            continue;
        const std::string* found = doc.Find(entry.application, entry.section, entry.key);
        Check(found != nullptr, "an entry's own name does not find it");
        for (const auto& first : entries)
            if (!first.application.empty() && qdb::SameName(first.application, entry.application) &&
                qdb::SameName(first.section, entry.section) &&
                qdb::SameName(first.key, entry.key)) {
                Check(*found == first.value, "a name finds another entry than its first");
                break;
            }
    }
}

void CheckEdit(SettingsDocument& doc, const std::vector<std::string>& edit) {
    if (edit.size() < 2 || edit[0].empty())
        return;
    const char operation = edit[0][0];
    const std::string application = edit[1];
    const std::string section = edit.size() > 2 ? edit[2] : "";
    const std::string key = edit.size() > 3 ? edit[3] : "";
    const std::string value = edit.size() > 4 ? edit[4] : "";
    if (operation == 'S' && SettingsDocument::CanHold(application, section, key)) {
        doc.Set(application, section, key, value);
        const SettingsDocument again = Reparsed(doc);
        const std::string* found = again.Find(application, section, key);
        Check(found && *found == value, "a value set is not read back");
    } else if (operation == 'D') {
        doc.Delete(application, section, key);
        Check(Reparsed(doc).Find(application, section, key) == nullptr,
              "a deleted entry is still found");
    } else if (operation == 'A' && SettingsDocument::CanHoldSystem(application)) {
        doc.AddSystem(application);
        const auto systems = Reparsed(doc).Systems();
        Check(systems.has_value(), "a system added leaves no systems section");
        bool listed = false;
        for (const auto& name : *systems)
            listed = listed || qdb::SameName(name, application);
        Check(listed, "a system added is not listed");
    } else if (operation == 'R') {
        doc.RemoveSystem(application);
        const auto systems = Reparsed(doc).Systems();
        for (const auto& name : systems.value_or(std::vector<std::string>{}))
            Check(!qdb::SameName(name, application), "a system removed is still listed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::vector<std::string> edit =
        nul == std::string::npos ? std::vector<std::string>{} : Split(input.substr(nul + 1), '\0');

    CheckValueRoundTrip(text);
    for (const auto& field : edit)
        CheckValueRoundTrip(field);

    SettingsDocument doc;
    try {
        doc = SettingsDocument::Parse(text, "fuzz.ini");
    } catch (const qdb::SettingsError&) {
        return 0; // refused as a whole: the store then writes nothing
    }
    Reparsed(doc);
    CheckLookups(doc);
    CheckEdit(doc, edit);
    return 0;
}
