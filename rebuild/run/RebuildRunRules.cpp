// The run's rules that need no connection: the PK Connect String, the key
// table's name and the progress value of a table.
#include "rebuild/run/RebuildRun.h"

#include "core/Geral.h"
#include "core/Text.h"
#include "keydb/KeyStore.h"

#include <unicase.h>
#include <unictype.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace qdb {

namespace {

// Unicode upper case with the full mappings ("ß" gives "SS"), whatever the
// process's locale.
std::string UpperCase(const std::string& text) {
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> upper(
        u8_toupper(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), nullptr,
                   nullptr, nullptr, &length),
        &std::free);
    if (!upper)
        throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(upper.get()), length);
}

} // namespace

std::string RebuildRun::PKConnectString(const std::string& keyDatabaseDir) {
    return FilePKConnectString(keyDatabaseDir);
}

std::string RebuildRun::KeyTableName(const std::string& system) {
    std::string name = UpperCase(system);
    std::erase(name, ' ');
    return name + "PK";
}

bool RebuildRun::IsPlainIdentifier(const std::string& name) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::uint8_t* const end = text + name.size();
    if (name.empty() || u8_check(text, name.size()) != nullptr)
        return false; // empty, or not valid UTF-8
    for (const std::uint8_t* at = text; at < end;) {
        ucs4_t c = 0;
        const bool first = at == text;
        at += u8_mbtouc_unsafe(&c, at, static_cast<std::size_t>(end - at));
        const bool digit = c >= '0' && c <= '9';
        if (digit && first)
            return false;
        if (!digit && c != '_' && !uc_is_general_category(c, UC_LETTER))
            return false;
    }
    return true;
}

int RebuildRun::TableProgress(long long i, long long n) {
    if (n <= 0)
        return 10;
    const long long numerator = 10 * n + (i - 1) * 90;
    long long value = numerator / n;
    const long long twiceRemainder = 2 * (numerator % n);
    if (twiceRemainder > n || (twiceRemainder == n && value % 2 != 0))
        ++value;
    return value > 99 ? 99 : static_cast<int>(value);
}

} // namespace qdb
