// What one SQLConfigDataSource add of "VADIDIZU" costs through unixODBC and the
// driver's setup entry point, with a system odbc.ini that holds other data
// sources (each round adds it anew with another DBQ, replacing the previous
// round's section).
//
//   bench_driver_configdsn [other data sources] [rounds]
#include <odbcinst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int others = argc > 1 ? std::atoi(argv[1]) : 300;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    std::string pattern = (fs::temp_directory_path() / "qdb-bench-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs pattern's own buffer.
    if (!mkdtemp(pattern.data()))
        return 1;
    fs::path dir = pattern;
    std::ofstream(dir / "odbcinst.ini") << "[Microsoft Access Driver (*.mdb)]\nDriver=" QDB_KEY_DRIVER_PATH
                                           "\nSetup=" QDB_KEY_DRIVER_PATH "\n";
    {
        // The enclosing block closes the stream, so the whole file is written before the first
        // SQLConfigDataSource call.
        std::ofstream ini(dir / "odbc.ini");
        for (int i = 0; i < others; ++i)
            ini << "; data source " << i << "\n[OUTRO" << i << "]\nDriver=SQLite3\nDatabase=/srv/dados/outro" << i
                << ".db\nDescription=Outro sistema " << i << "\n\n";
    }
    // Set before the first ODBC call, so that the bench works on the scratch files and not on the
    // machine's own data sources.
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "user-odbc.ini").c_str(), 1);
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        // Alternates between /srv/dados0/ and /srv/dados1/, so each round's section differs from
        // the one before.
        const std::string dir = "/srv/dados" + std::to_string(r % 2) + "/";
        // The attributes are strings each ended by a null, with one more null closing the list.
        // Starting from std::string makes + append the '\0' as a character; on a bare literal it
        // would be pointer arithmetic.
        const std::string attributes = std::string("DSN=VADIDIZU") + '\0' +
                                       "DESCRIPTION=DSN para acessar VadidiZU.MDB" + '\0' + "DEFAULTDIR=" + dir + '\0' +
                                       "DBQ=" + dir + "VADIDIZU.MDB" + '\0' + '\0';
        auto start = std::chrono::steady_clock::now();
        if (!SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, "Microsoft Access Driver (*.mdb)", attributes.c_str())) {
            std::fprintf(stderr, "SQLConfigDataSource failed\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorted for the median: 200 rounds take index 100, the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "ConfigDSN add with %d other data sources, %d rounds: median %.3f ms, fastest %.3f ms, slowest %.3f ms\n",
        others, rounds, ms[ms.size() / 2], ms.front(), ms.back());
    fs::remove_all(dir);
    return 0;
}
