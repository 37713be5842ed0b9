#include "keydb/DriverLibraries.h"

#include "core/Text.h"
#include "files/ConnectString.h"
#include "keydb/KeyDatabase.h"

#include <odbcinst.h>

#include <array>
#include <dlfcn.h>
#include <set>

namespace qdb {

namespace {

std::string profileValue(const std::string& section, const char* key, const char* file) {
    std::array<char, 4096> value{};
    SQLGetPrivateProfileString(section.c_str(), key, "", value.data(),
                               static_cast<int>(value.size()), file);
    return value.data();
}

// A driver's name as odbcinst.ini registers it, or a library's path as it stands.
std::string libraryOf(const std::string& driver) {
    return driver.find('/') != std::string::npos ? driver
                                                 : profileValue(driver, "Driver", "odbcinst.ini");
}

std::string driverOf(const std::string& connectString) {
    std::string driver, dsn;
    for (const files::ConnectStringEntry& entry : files::parseConnectString(connectString)) {
        if (SameName(entry.keyword, "DRIVER") && driver.empty())
            driver = entry.value;
        else if (SameName(entry.keyword, "DSN") && dsn.empty())
            dsn = entry.value;
    }
    // As the driver manager reads them: DRIVER= wins over DSN=.
    if (driver.empty() && !dsn.empty())
        driver = profileValue(dsn, "Driver", "odbc.ini");
    return driver;
}

} // namespace

void PreloadDriverLibraries(const std::vector<std::string>& connectStrings) {
    std::set<std::string> libraries;
    libraries.insert(libraryOf(kKeyDriverName));
    for (const std::string& connectString : connectStrings)
        if (const std::string driver = driverOf(connectString); !driver.empty())
            libraries.insert(libraryOf(driver));
    libraries.erase("");
    // Kept for the process's life: the driver manager's own load finds them.
    // Local, as it loads them: a driver's names must not stand for another's.
    for (const std::string& library : libraries)
        dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace qdb
