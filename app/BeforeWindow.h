// What quibel-dbutils does before its window exists: --help and --version,
// which need no display, and a one-line refusal instead of Qt's abort when no
// display can be reached.
#pragma once

#include "core/HelpLanguage.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qdb {

// The exit status when the run ends before the window (0 after --help or
// --version, 1 without a display, 2 an unknown option), or nothing when the window should open.
// The help in English only for the English manual page (quibel-dbutils-english-help).
std::optional<int> RunBeforeWindow(int argc, char** argv, std::ostream& out, std::ostream& err,
                                   HelpLanguage help = HelpLanguage::Portuguese);

// The first option that is neither ours nor Qt's, if any.
std::optional<std::string> UnknownOption(const std::vector<std::string>& args);

// Whether a platform plugin that Qt would pick can reach its display: the
// platform named by -platform or QT_QPA_PLATFORM ("a;b" tries both; ":options"
// ignored), else xcb or wayland. xcb needs DISPLAY (or -display), wayland
// WAYLAND_DISPLAY; any other plugin (offscreen, vnc, eglfs...) is for Qt to judge.
using EnvLookup = std::function<std::string(const char*)>;
bool DisplayReachable(const std::vector<std::string>& args, const EnvLookup& env);

// While it lives, a fatal message from Qt (the chosen platform could not start,
// as with a DISPLAY that names no server) ends the run with status 1 and one
// line; Qt's other messages are held and passed on by started().
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    void started();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

private:
    bool active_ = true;
};

} // namespace qdb
