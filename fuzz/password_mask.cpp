// The masking of passwords in connect strings: its grammar reads every text
// as the key database driver's parser does, each value's place lies within
// the text in order, and no password value is left in what is shown.
#include "core/ConnectString.h"
#include "driver/ConnectString.h"
#include "files/ConnectString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "password mask fuzz: %s: %s\n", what, detail.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entries = qdb::files::parseConnectString(text);

    std::vector<std::pair<std::string, std::string>> read;
    std::size_t after = 0;
    for (const auto& entry : entries) {
        read.emplace_back(entry.keyword, entry.value);
        Check(entry.valueAt >= after && entry.valueAt + entry.valueLength <= text.size(),
              "a value's place is outside the text or before the last one", text);
        after = entry.valueAt + entry.valueLength;
    }
    Check(read == qdb::driver::Attributes::fromConnectString(text).entries(),
          "the masking reads other entries than the driver", text);

    const std::string masked = qdb::MaskedConnectString(text);
    const std::string shown = qdb::WithoutSecrets(text, text);
    for (const auto& entry : entries) {
        // A value holding "*" may be made again by the mask beside its neighbours.
        if (!qdb::IsPasswordKeyword(entry.keyword) || entry.value.find('*') != std::string::npos ||
            entry.value.find_first_not_of(' ') == std::string::npos)
            continue;
        const std::string written = text.substr(entry.valueAt, entry.valueLength);
        for (const std::string& secret : {entry.value, written}) {
            Check(masked.find(secret) == std::string::npos,
                  "a password is left in the connect string", text + " -> " + masked);
            Check(shown.find(secret) == std::string::npos, "a password is left in a message",
                  text + " -> " + shown);
        }
    }
    return 0;
}
