// The settings store shared by the family's programs: one INI-like text file per user.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdb {

// A failure of the store (unreadable or unparsable file, failed write). Its
// message names the file, and the line where parsing failed.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    // The one store of this process: $XDG_CONFIG_HOME/sorvane/settings.ini
    // (default ~/.config/sorvane/settings.ini), created at first use.
    static SettingsStore& instance();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& file() const { return file_; }

    // Application, section and key match without regard to case. All throw SettingsError.
    std::string GetSetting(const std::string& application, const std::string& section,
                           const std::string& key, const std::string& defaultValue) const;
    void SaveSetting(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& value);
    void DeleteSetting(const std::string& application, const std::string& section,
                       const std::string& key); // a missing entry is no error

    // The registered application systems as written (untrimmed); nullopt when
    // the file registers no list at all.
    std::optional<std::vector<std::string>> ListSystems() const;
    void AddSystem(const std::string& name);    // no-op when already registered
    void RemoveSystem(const std::string& name); // no-op when not registered

private:
    std::filesystem::path file_;
};

} // namespace qdb
