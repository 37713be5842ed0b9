// The key database as a file on disk and as the system data source "VADIDIZU",
// all through the ODBC installer's SQLConfigDataSource.
#include "keydb/KeyDatabase.h"

#include "core/Geral.h"
#include "core/Text.h"

#include <odbcinst.h>

#include <array>
#include <cerrno>
#include <unistd.h>

namespace qdb {

namespace {

constexpr char kDescription[] = "DSN para acessar VadidiZU.MDB";

void addEntry(std::string& list, const std::string& entry) {
    list += entry;
    list += '\0';
}

std::string closeList(std::string list) {
    list += '\0';
    return list;
}

// A NUL would end the entry early and a line break would become a line of its
// own in odbc.ini (a key of its own, such as Driver=): such a value cannot name
// a key database, so it is never sent.
bool fitsAttributeValue(const std::string& value) {
    return value.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

bool configDataSource(WORD request, const std::string& attributes) {
    return SQLConfigDataSource(nullptr, request, kKeyDriverName, attributes.c_str()) != 0;
}

} // namespace

std::string AddKeyDataSourceAttributes(const std::string& keyDatabaseDir) {
    std::string list;
    addEntry(list, std::string("DESCRIPTION=") + kDescription);
    addEntry(list, std::string("DSN=") + kKeyDataSourceName);
    addEntry(list, "DEFAULTDIR=" + keyDatabaseDir);
    addEntry(list, "DBQ=" + keyDatabaseDir + kKeyDatabaseFileName);
    return closeList(std::move(list));
}

std::string RemoveKeyDataSourceAttributes() {
    std::string list;
    addEntry(list, std::string("DSN=") + kKeyDataSourceName);
    return closeList(std::move(list));
}

std::string CreateAccessDatabaseAttributes(const std::string& path) {
    std::string prepared = TrimSpaces(path);
    if (prepared.find(' ') != std::string::npos)
        prepared = '"' + prepared + '"';
    std::string list;
    addEntry(list, "CREATE_DB=" + prepared);
    return closeList(std::move(list));
}

bool AddKeyDataSource(const std::string& keyDatabaseDir) {
    if (!fitsAttributeValue(keyDatabaseDir))
        return false;
    return configDataSource(ODBC_ADD_SYS_DSN, AddKeyDataSourceAttributes(keyDatabaseDir));
}

namespace {

// A value of the data source "VADIDIZU" as the system's or the user's odbc.ini
// holds it; without a key, the name of its first entry.
std::string RegisteredValue(UWORD where, const char* key) {
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    SQLSetConfigMode(where);
    std::array<char, 4096> value{};
    SQLGetPrivateProfileString(kKeyDataSourceName, key, "", value.data(),
                               static_cast<int>(value.size()), "odbc.ini");
    SQLSetConfigMode(mode);
    return value.data();
}

bool RegisteredFor(UWORD where, const std::string& keyDatabaseDir) {
    return RegisteredValue(where, "Driver") == kKeyDriverName &&
           RegisteredValue(where, "Description") == kDescription &&
           RegisteredValue(where, "DefaultDir") == keyDatabaseDir &&
           RegisteredValue(where, "DBQ") == keyDatabaseDir + kKeyDatabaseFileName;
}

bool AddUserKeyDataSource(const std::string& keyDatabaseDir) {
    return configDataSource(ODBC_ADD_DSN, AddKeyDataSourceAttributes(keyDatabaseDir));
}

// Whether that odbc.ini has a "VADIDIZU" at all, whatever it names.
bool RegisteredIn(UWORD where) { return !RegisteredValue(where, nullptr).empty(); }

} // namespace

bool RemoveKeyDataSource() {
    const std::string attributes = RemoveKeyDataSourceAttributes();
    bool removed = true;
    std::string reasons;
    // A user who may not write the system file has nothing to remove there
    // unless it holds one.
    if (!configDataSource(ODBC_REMOVE_SYS_DSN, attributes)) {
        const std::string why = LastInstallerError(); // the next installer call clears it
        if (RegisteredIn(ODBC_SYSTEM_DSN)) {
            removed = false;
            reasons = why;
        }
    }
    // The user data source a rebuild registered when the system file could not
    // be written would name the removed file: ours goes too, another driver's stays.
    if (RegisteredValue(ODBC_USER_DSN, "Driver") == kKeyDriverName &&
        !configDataSource(ODBC_REMOVE_DSN, attributes)) {
        removed = false;
        reasons += (reasons.empty() ? "" : "; ") + LastInstallerError();
    }
    if (!reasons.empty())
        SQLPostInstallerError(ODBC_ERROR_REMOVE_DSN_FAILED, reasons.c_str());
    return removed;
}

KeyDataSourceOutcome EnsureKeyDataSource(const std::string& keyDatabaseDir) {
    if (!fitsAttributeValue(keyDatabaseDir))
        return {false, false, false, "a pasta do Banco contém uma quebra de linha"};
    // A user data source of that name comes first for this user's programs:
    // one naming another file would hide a right system data source.
    const bool userHasOne = !RegisteredValue(ODBC_USER_DSN, "Driver").empty();
    const bool userIsRight = userHasOne && RegisteredFor(ODBC_USER_DSN, keyDatabaseDir);
    if (RegisteredFor(ODBC_SYSTEM_DSN, keyDatabaseDir) || AddKeyDataSource(keyDatabaseDir)) {
        if (userHasOne && !userIsRight)
            AddUserKeyDataSource(keyDatabaseDir);
        return {};
    }
    const std::string systemReason = LastInstallerError();
    if (userIsRight)
        return {true, true, false, systemReason};
    if (AddUserKeyDataSource(keyDatabaseDir))
        return {true, true, true, systemReason};
    const std::string userReason = LastInstallerError();
    return {false, false, false, systemReason + (userReason.empty() ? "" : "\n" + userReason)};
}

bool CreateAccessDatabase(const std::string& path) {
    if (!fitsAttributeValue(path))
        return false;
    return configDataSource(ODBC_CONFIG_SYS_DSN, CreateAccessDatabaseAttributes(path));
}

bool DeleteFile(const std::string& path) {
    // unlink, not remove: a directory of that name is not a file to delete.
    return !path.empty() && path.find('\0') == std::string::npos && ::unlink(path.c_str()) == 0;
}

std::string LastInstallerError() {
    std::string text;
    for (WORD record = 1; record <= 8; ++record) {
        DWORD code = 0;
        std::array<char, 1024> message{};
        WORD length = 0;
        const RETCODE rc = SQLInstallerError(record, &code, message.data(),
                                             static_cast<WORD>(message.size()), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        const std::string part(message.data());
        if (part.empty())
            continue;
        if (!text.empty())
            text += "; ";
        text += part;
    }
    return text;
}

} // namespace qdb
