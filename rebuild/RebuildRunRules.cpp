// The run's rules that need no connection: the PK Connect String, the key
// table's name, the masking of passwords and the progress value of a table.
#include "rebuild/RebuildRun.h"

#include "core/Geral.h"
#include "core/Text.h"

#include <unicase.h>
#include <unictype.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace qdb {

namespace {

// The values of the connect string's password keywords: a driver's diagnostic
// may echo them, and they must never reach a message or the error log.
std::vector<std::string> SecretsOf(const std::string& connectString) {
    std::vector<std::string> secrets;
    std::size_t at = 0;
    while (at < connectString.size()) {
        const std::size_t eq = connectString.find('=', at);
        if (eq == std::string::npos)
            break;
        const std::string key = TrimSpaces(connectString.substr(at, eq - at));
        std::size_t end;
        std::string value;
        if (eq + 1 < connectString.size() && connectString[eq + 1] == '{') {
            // A braced value may hold ";": it ends at the closing brace.
            end = connectString.find('}', eq + 2);
            end = end == std::string::npos ? connectString.size() : end + 1;
            value = connectString.substr(eq + 1, end - eq - 1);
            end = connectString.find(';', end);
        } else {
            end = connectString.find(';', eq + 1);
            value = connectString.substr(
                eq + 1, (end == std::string::npos ? connectString.size() : end) - eq - 1);
        }
        if ((SameName(key, "PWD") || SameName(key, "PASSWORD")) && !TrimSpaces(value).empty()) {
            secrets.push_back(value);
            if (TrimSpaces(value) != value)
                secrets.push_back(TrimSpaces(value)); // drivers may echo it trimmed
            if (value.size() > 2 && value.front() == '{' && value.back() == '}')
                secrets.push_back(value.substr(1, value.size() - 2));
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return secrets;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 4))
            text.replace(at, secret.size(), "****");
    return text;
}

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
    return "DSN=VADIDIZU;DEFAULTDIR=" + ConnectStringValue(keyDatabaseDir) +
           ";DBQ=" + ConnectStringValue(keyDatabaseDir + kKeyDatabaseFileName);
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

std::string RebuildRun::WithoutSecrets(const std::string& text, const std::string& connectString) {
    return Masked(text, SecretsOf(connectString));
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
