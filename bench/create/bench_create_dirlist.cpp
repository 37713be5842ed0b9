// How long the directory list takes to open folders of many subfolders.
//   QT_QPA_PLATFORM=offscreen bench_create_dirlist [count ...]   (default 1000 10000 50000)
#include "create/Folders.h"
#include "create/windows/DirListBox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fractions of a millisecond are kept, since duration<double> does not round to whole ones.
static double Millis(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 10000, 50000};
    QTemporaryDir scratch;
    qdb::DirListBox list;
    list.resize(400, 186);
    list.show();
    std::printf("%10s %12s %14s %12s\n", "folders", "listing ms", "list shown ms", "paint ms");
    for (int count : counts) {
        // Each count gets a folder of its own, named after it, and filling it is outside the
        // clock.
        const fs::path dir = fs::path(scratch.path().toStdString()) / std::to_string(count);
        for (int i = 0; i < count; ++i)
            fs::create_directories(dir / ("pasta " + std::to_string(i)));
        auto start = Clock::now();
        // Times the listing alone, without the widget, for comparison with setPath() below.
        const auto listing = qdb::folders::OpenFolder(dir.string());
        const double listed = Millis(start);
        // Moves the list away before the clock starts, so that the timed setPath() is a real
        // change of folder and each round starts from the same place.
        list.setPath("/");
        start = Clock::now();
        list.setPath(dir.string());
        const double shown = Millis(start);
        // grab() renders the widget at once, so painting is timed without an event loop.
        start = Clock::now();
        (void)list.grab();
        const double painted = Millis(start);
        std::printf("%10d %12.1f %14.1f %12.1f%s\n", count, listed, shown, painted,
                    listing.error ? " (error)" : "");
    }
    return 0;
}
