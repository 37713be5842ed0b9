// ConfigDSN: the setup entry point that unixODBC's SQLConfigDataSource calls to
// add, configure and remove data sources of the driver and to create empty key
// databases (CREATE_DB).
#include "driver/ConnectString.h"
#include "driver/DataSourceSections.h"
#include "driver/EntryPoint.h"
#include "driver/KeyDatabaseFile.h"
#include "driver/LockedFileUpdate.h"
#include "driver/Utf8.h"

#include <odbcinst.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// unixODBC's own answers to "which odbc.ini does the current mode edit"; the
// installer API has no public call for it.
extern "C" BOOL _odbcinst_SystemINI(char* fileName, BOOL verify);
extern "C" BOOL _odbcinst_UserINI(char* fileName, BOOL verify);

namespace qdb::driver {

namespace {

struct SetupError {
    DWORD code;
    std::string message;
};

// Keywords a data source of this driver keeps, as written to odbc.ini.
const std::pair<const char*, const char*> kDataSourceKeys[] = {
    {"DESCRIPTION", "Description"}, {"DEFAULTDIR", "DefaultDir"},   {"DBQ", "DBQ"}, {"SYNC", "Sync"},
    {"READONLY", "ReadOnly"},       {"BUSYTIMEOUT", "BusyTimeout"},
};

const char* fileKeyOf(const std::string& keyword) {
    for (const auto& [k, fileKey] : kDataSourceKeys)
        if (equalsIgnoreCase(keyword, k))
            return fileKey;
    return nullptr;
}

std::string dataSourceFile(bool system) {
    char buffer[8192] = {};
    BOOL ok = system ? _odbcinst_SystemINI(buffer, 0) : _odbcinst_UserINI(buffer, 0);
    if (!ok || !buffer[0])
        throw SetupError{ODBC_ERROR_GENERAL_ERR, "Cannot tell which data source file to edit."};
    return buffer;
}

// Make the file, or say why this user cannot write it, before taking its lock.
void prepareDataSourceFile(const std::string& file, bool system) {
    const char* who = system ? "the system data source file" : "the user data source file";
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            throw SetupError{ODBC_ERROR_WRITING_SYSINFO_FAILED,
                             std::string("This user may not create ") + who + " \"" + file + "\" (" +
                                 std::strerror(errno) + ")" +
                                 (system ? ": ask an administrator to create it and let this user write it." : ".")};
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (::access(file.c_str(), W_OK) != 0)
        throw SetupError{ODBC_ERROR_WRITING_SYSINFO_FAILED,
                         std::string("This user may not write ") + who + " \"" + file + "\" (" + std::strerror(errno) +
                             ")" +
                             (system ? ": ask an administrator to let this user write it, or to register the "
                                       "data source."
                                     : ".")};
}

std::string validDataSourceName(const Attributes& attributes) {
    std::optional<std::string> dsn = attributes.get("DSN");
    if (!dsn || dsn->empty())
        throw SetupError{ODBC_ERROR_INVALID_DSN, "No data source name was given (DSN=)."};
    if (dsn->size() > SQL_MAX_DSN_LENGTH || dsn->find_first_of("[]{}(),;?*=!@\\") != std::string::npos)
        throw SetupError{ODBC_ERROR_INVALID_DSN, "\"" + *dsn + "\" is not a valid data source name."};
    return *dsn;
}

void checkKeywords(const Attributes& attributes) {
    for (const auto& [key, value] : attributes.entries()) {
        if (equalsIgnoreCase(key, "DSN") || equalsIgnoreCase(key, "CREATE_DB") || fileKeyOf(key))
            continue;
        throw SetupError{ODBC_ERROR_INVALID_KEYWORD_VALUE, "Unknown keyword \"" + key + "\"."};
    }
    try {
        if (auto sync = attributes.get("SYNC"))
            parseSyncLevel(*sync);
        if (auto seconds = attributes.get("BUSYTIMEOUT"))
            parseBusyTimeout(*seconds);
    } catch (const std::invalid_argument& e) {
        throw SetupError{ODBC_ERROR_INVALID_KEYWORD_VALUE, e.what()};
    }
}

// CREATE_DB=path or CREATE_DB="path with blanks" [sort order].
std::string createDbPath(const std::string& value) {
    size_t b = value.find_first_not_of(' ');
    if (b == std::string::npos)
        throw SetupError{ODBC_ERROR_INVALID_PATH, "CREATE_DB names no file."};
    if (value[b] == '"') {
        size_t close = value.find('"', b + 1);
        if (close == std::string::npos)
            throw SetupError{ODBC_ERROR_INVALID_PATH, "The path of CREATE_DB lacks its closing quotation mark."};
        std::string rest = value.substr(close + 1);
        std::string word = rest.substr(std::min(rest.size(), rest.find_first_not_of(' ')));
        word = word.substr(0, word.find_last_not_of(' ') + 1);
        if (!word.empty() && !equalsIgnoreCase(word, "General"))
            throw SetupError{ODBC_ERROR_INVALID_KEYWORD_VALUE, "Unknown sort order \"" + word + "\" after CREATE_DB."};
        return value.substr(b + 1, close - b - 1);
    }
    size_t e = value.find_last_not_of(' ');
    return value.substr(b, e - b + 1);
}

void createDatabase(const Attributes& attributes) {
    try {
        createKeyDatabase(createDbPath(*attributes.get("CREATE_DB")));
    } catch (const FolderError& e) {
        throw SetupError{ODBC_ERROR_INVALID_PATH, e.what()};
    } catch (const FileError& e) {
        throw SetupError{ODBC_ERROR_REQUEST_FAILED, e.what()};
    }
}

// How long a change waits for another program's change of the same file.
constexpr std::chrono::seconds kLockWait{5};

// What goes into the file becomes lines of their own: a line break would
// start another line, or another data source's section.
void checkValues(const Attributes& attributes) {
    for (const auto& [key, value] : attributes.entries())
        if (!equalsIgnoreCase(key, "CREATE_DB") && value.find_first_of("\r\n") != std::string::npos)
            throw SetupError{ODBC_ERROR_INVALID_KEYWORD_VALUE, "The value of " + key + " holds a line break."};
}

// The entries of the data source's keys, in the order given (a key given twice
// keeps its first place and its last value).
IniEntries fileEntries(const Attributes& attributes, IniEntries entries = {}) {
    for (const auto& [key, value] : attributes.entries()) {
        const char* fileKey = fileKeyOf(key);
        if (!fileKey)
            continue;
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == fileKey; });
        if (same != entries.end())
            same->second = value;
        else
            entries.emplace_back(fileKey, value);
    }
    return entries;
}

// unixODBC keeps what it read from the data source files for a while in each
// process; its writers clear that, ours must too, or this process (a connect
// by DSN right after the change) would still see the old data source. The
// cache has no public call before unixODBC 2.3.12; a write to /dev/null runs
// the clearing that every successful write does.
void clearIniCache() {
    using ClearFn = void (*)();
    if (auto clear = reinterpret_cast<ClearFn>(dlsym(RTLD_DEFAULT, "__clear_ini_cache"))) {
        clear();
        return;
    }
    SQLWritePrivateProfileString("Quibel cache", nullptr, nullptr, "/dev/null");
}

// failure: the code and the opening words when the file cannot be changed.
void updateDataSourceFile(const std::string& file, const SetupError& failure,
                          const std::function<std::optional<std::string>(const std::string&)>& change) {
    try {
        updateLockedFile(file, change, kLockWait);
    } catch (const FileUpdateError& e) {
        throw SetupError{failure.code, failure.message + ": " + e.what()};
    }
    clearIniCache();
}

void configure(WORD request, const std::string& driver, const Attributes& attributes, bool system) {
    checkKeywords(attributes);
    checkValues(attributes);
    switch (request) {
    case ODBC_ADD_DSN: {
        std::string dsn = validDataSourceName(attributes);
        if (attributes.has("CREATE_DB"))
            createDatabase(attributes);
        std::string file = dataSourceFile(system);
        prepareDataSourceFile(file, system);
        // The section anew (an existing one is replaced) with its Driver line first.
        IniEntries entries = fileEntries(attributes, {{"Driver", driver}});
        SetupError failure{ODBC_ERROR_CREATE_DSN_FAILED, "Cannot add the data source \"" + dsn + "\""};
        updateDataSourceFile(file, failure,
                             [&](const std::string& text) { return withDataSource(text, dsn, entries); });
        return;
    }
    case ODBC_CONFIG_DSN: {
        if (attributes.has("CREATE_DB"))
            createDatabase(attributes);
        if (!attributes.has("DSN")) {
            if (!attributes.has("CREATE_DB"))
                throw SetupError{ODBC_ERROR_INVALID_DSN, "No data source name was given (DSN=)."};
            return;
        }
        std::string dsn = validDataSourceName(attributes);
        std::string file = dataSourceFile(system);
        prepareDataSourceFile(file, system);
        IniEntries entries = fileEntries(attributes);
        SetupError failure{ODBC_ERROR_REQUEST_FAILED, "Cannot configure the data source \"" + dsn + "\""};
        updateDataSourceFile(file, failure, [&](const std::string& text) {
            if (!hasDataSource(text, dsn))
                throw SetupError{ODBC_ERROR_INVALID_DSN, "There is no data source \"" + dsn + "\" to configure."};
            return withEntries(text, dsn, entries);
        });
        return;
    }
    case ODBC_REMOVE_DSN: {
        std::string dsn = validDataSourceName(attributes);
        std::string file = dataSourceFile(system);
        struct stat st {};
        if (stat(file.c_str(), &st) != 0)
            return; // no file, no data source: nothing to remove
        prepareDataSourceFile(file, system);
        SetupError failure{ODBC_ERROR_REMOVE_DSN_FAILED, "Cannot remove the data source \"" + dsn + "\""};
        updateDataSourceFile(file, failure, [&](const std::string& text) { return withoutDataSource(text, dsn); });
        return;
    }
    default:
        throw SetupError{ODBC_ERROR_INVALID_REQUEST_TYPE, "Request " + std::to_string(request) + " is not supported."};
    }
}

} // namespace

} // namespace qdb::driver

using namespace qdb::driver;

QDB_EXPORT BOOL ConfigDSN(HWND /*parent: there are no dialogs*/, WORD request, LPCSTR driver, LPCSTR attributeList) {
    std::optional<SetupError> failure;
    try {
        Attributes attributes = Attributes::fromAttributeList(attributeList);
        std::string driverName = driver && *driver ? driver : "Microsoft Access Driver (*.mdb)";
        // Called directly (not through SQLConfigDataSource) with a system request.
        bool forcedSystem = request >= ODBC_ADD_SYS_DSN && request <= ODBC_REMOVE_SYS_DSN;
        UWORD mode = ODBC_BOTH_DSN;
        SQLGetConfigMode(&mode);
        if (forcedSystem) {
            request = static_cast<WORD>(request - 3);
            SQLSetConfigMode(ODBC_SYSTEM_DSN);
        }
        bool system = forcedSystem || mode == ODBC_SYSTEM_DSN;
        try {
            configure(request, driverName, attributes, system);
        } catch (...) {
            if (forcedSystem)
                SQLSetConfigMode(mode);
            throw;
        }
        if (forcedSystem)
            SQLSetConfigMode(mode);
    } catch (const SetupError& e) {
        failure = e;
    } catch (const std::bad_alloc&) {
        failure = SetupError{ODBC_ERROR_OUT_OF_MEM, "Out of memory."};
    } catch (const std::exception& e) {
        failure = SetupError{ODBC_ERROR_GENERAL_ERR, e.what()};
    } catch (...) {
        failure = SetupError{ODBC_ERROR_GENERAL_ERR, "General installer error."};
    }
    if (!failure)
        return 1;
    // Every installer call clears the error queue: post after the last one.
    try {
        SQLPostInstallerError(failure->code, (std::string(kMessagePrefix) + " " + failure->message).c_str());
    } catch (...) {
    }
    return 0;
}
