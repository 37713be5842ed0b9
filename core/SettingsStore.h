// The settings store shared by the family's programs: one INI-like text file per user.
//
// Format (README.md gives it in full):
//   ; a comment line (also "#")
//   [Application\Section]
//   Key=Value
//   [Systems]
//   NameOfASystem
// Names match without regard to case and keep the case they were written with.
// A value is written plainly unless it has blanks at either end, starts with a
// double quote or holds a control character (a line break, a tab): it is then
// written between double quotes, with \\ \" \n \r \t and \xHH inside them.
// Every write takes an flock on "<file>.lock" (waiting at most 5 s for
// another writer), re-reads the file, writes the whole new text to a temporary
// file in the same folder, fsyncs it and renames it over the old one (a link
// stays a link: the file it names is replaced); lines the change does not
// touch are kept as they were.
// Reads parse the file once and keep the result for as long as the file is the
// same: same device, inode, size, modification and change times (a file changed
// moments before it was read is read again, as a change may keep its times).
#pragma once

#include "core/SettingsError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qdb {

class SettingsDocument;

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    // The one store of this process: $XDG_CONFIG_HOME/sorvane/settings.ini
    // (default ~/.config/sorvane/settings.ini), created at first use.
    static SettingsStore& instance();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& file() const { return file_; }

    // Application, section and key match without regard to case. All throw SettingsError.
    // A name that the file cannot hold (empty, a line break, blanks at either end,
    // "\" in an application, "=" in a key) is refused by SaveSetting; reading
    // or deleting it finds nothing.
    std::string GetSetting(const std::string& application, const std::string& section,
                           const std::string& key, const std::string& defaultValue) const;
    // stopWaiting, asked while another program holds the lock, ends the wait at once.
    void SaveSetting(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& value,
                     const std::function<bool()>& stopWaiting = {});
    void DeleteSetting(const std::string& application, const std::string& section,
                       const std::string& key); // a missing entry is no error

    // The registered application systems as written (untrimmed), from the
    // [Systems] section(s); nullopt when the file has no such section.
    std::optional<std::vector<std::string>> ListSystems() const;
    void AddSystem(const std::string& name);    // no-op when already registered
    void RemoveSystem(const std::string& name); // no-op when not registered

private:
    struct Snapshot;
    std::shared_ptr<const SettingsDocument> Current() const;
    void Update(const std::function<bool(SettingsDocument&)>& change,
                const std::function<bool()>& stopWaiting = {});

    std::filesystem::path file_;
    mutable std::mutex snapshotMutex_;
    mutable std::shared_ptr<const Snapshot> snapshot_; // the file as last read
};

} // namespace qdb
