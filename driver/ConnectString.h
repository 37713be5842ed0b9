// ODBC connect strings and installer attribute lists as keyword/value pairs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qdb::driver {

class Attributes {
public:
    // "KEY=value;KEY={value; with braces}" — keywords trimmed, values kept as given.
    static Attributes fromConnectString(const std::string& text);
    // "KEY=value\0KEY=value\0\0" as SQLConfigDataSource passes it.
    static Attributes fromAttributeList(const char* list);

    // Keywords match without regard to case; the first occurrence counts.
    std::optional<std::string> get(const std::string& keyword) const;
    void set(const std::string& keyword, const std::string& value);
    bool has(const std::string& keyword) const { return get(keyword).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    // "KEY=value;" for each entry; values with ";" or braces are put in braces.
    std::string toConnectString() const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

} // namespace qdb::driver
