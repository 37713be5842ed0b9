// The driver's connect-string and attribute-list parsing. What a connect
// string is written back as must read as the same entries; every keyword
// kept is trimmed and not empty, and the first occurrence of a keyword counts.
#include "driver/ConnectString.h"
#include "driver/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using qdb::driver::Attributes;

namespace {

void Check(bool condition, const char* what, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "connect string fuzz: %s: %s\n", what, detail.c_str());
        std::abort();
    }
}

bool Trimmed(const std::string& keyword) {
    const char* blanks = " \t\r\n";
    return !keyword.empty() && keyword.find_first_of(blanks) != 0 &&
           keyword.find_last_of(blanks) != keyword.size() - 1;
}

void CheckEntries(const Attributes& attributes, const std::string& input) {
    for (const auto& [keyword, value] : attributes.entries()) {
        Check(Trimmed(keyword), "a keyword with blanks at an end, or empty", input);
        const auto first = attributes.get(keyword);
        Check(first.has_value(), "a keyword kept is not found", input);
        for (const auto& [other, otherValue] : attributes.entries())
            if (qdb::driver::equalsIgnoreCase(other, keyword)) {
                Check(*first == otherValue, "a keyword finds another value than its first", input);
                break;
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const Attributes parsed = Attributes::fromConnectString(text);
    CheckEntries(parsed, text);
    const std::string written = parsed.toConnectString();
    const Attributes again = Attributes::fromConnectString(written);
    Check(again.entries() == parsed.entries(),
          "a connect string written back reads as other entries", text + " -> " + written);
    Check(again.toConnectString() == written, "a connect string is not written the same twice",
          written);

    // As SQLConfigDataSource passes them: "KEY=value\0KEY=value\0\0".
    const std::string list = text + std::string(2, '\0');
    CheckEntries(Attributes::fromAttributeList(list.c_str()), text);
    return 0;
}
