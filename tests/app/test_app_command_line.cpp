// quibel-dbutils before its window: --help and --version without a display,
// and one line with status 1, not Qt's abort, when no display can be reached.
#include "app/BeforeWindow.h"
#include "tests/support/TestSandbox.h"

#include <gmock/gmock.h>

#include <map>

using qdb::DisplayReachable;
using qdb::test::run;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Runs the built program as a child process and checks its exit status, output and error text,
// then asks the checks behind them directly. dbutils puts each run together: it strips the display
// variables, adds the caller's settings, and gathers status, stdout and stderr in a Result. The
// tests that call UnknownOption and DisplayReachable need no child process, since both take their
// arguments, and the latter its environment lookup, as parameters.
struct Result {
    int status = -1;
    std::string out, err;
};

// The built program, in an environment without any display unless env gives one.
Result dbutils(const std::string& env, const std::string& args) {
    const auto errFile = qdb::test::TestSandbox::instance().root() / "dbutils-err";
    Result result;
    // The env -u options come first and the caller's text after them, so a DISPLAY given in env
    // wins over the removal. The same place can hold a command prefix, such as timeout 3. Stderr
    // goes to a file to stay apart from out; each run overwrites that file, so it is read before
    // the next one.
    result.out = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env +
                         " " QDB_DBUTILS_PATH " " + args + " </dev/null 2>" + errFile.string(),
                     &result.status);
    result.err = qdb::test::readFile(errFile);
    return result;
}

} // namespace

TEST(BeforeWindow, HelpAndVersionNeedNoDisplay) {
    for (const std::string args : {"--help", "-h", "-platform xcb --help"}) {
        const Result r = dbutils("", args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_THAT(r.out, StartsWith("Uso: quibel-dbutils")) << args;
        EXPECT_EQ(r.err, "") << args;
    }
    // As quibel-keydb takes them.
    for (const std::string args : {"--version", "-V"}) {
        const Result r = dbutils("", args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.out, "quibel-dbutils (Quibel Database Utilities) " QDB_PROJECT_VERSION "\n");
    }
}

// An option that is neither ours nor Qt's ends the run before any window, with status 2.
TEST(BeforeWindow, AnUnknownOptionIsAUsageError) {
    for (const std::string args : {"--frobnicate", "-x", "-platform offscreen --nosuch"}) {
        const Result r = dbutils("QT_QPA_PLATFORM=offscreen", args);
        EXPECT_EQ(r.status, 2) << args << r.err;
        EXPECT_THAT(r.err, StartsWith("quibel-dbutils: opção desconhecida: -")) << args;
        EXPECT_THAT(r.err, HasSubstr("\nUse --help para mais informações.\n")) << args;
    }
    // offscreen and Fusion follow options that take a value, so they are passed over rather than
    // reported.
    EXPECT_EQ(qdb::UnknownOption({"-platform", "offscreen", "--style", "Fusion", "-reverse"}),
              std::nullopt);
    EXPECT_EQ(qdb::UnknownOption({"-display", ":1", "--bogus"}), "--bogus");
}

TEST(BeforeWindow, WithoutADisplayOneLineAndStatusOne) {
    for (const std::string env :
         {"", "QT_QPA_PLATFORM=xcb", "DISPLAY=:4097", "QT_QPA_PLATFORM=nosuchplatform"}) {
        const Result r = dbutils(env, "");
        EXPECT_EQ(r.status, 1) << env << r.err;
        EXPECT_THAT(r.err, StartsWith("quibel-dbutils: ")) << env;
        // Exactly one line break: an extra message from Qt on stderr would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << env << r.err;
    }
    EXPECT_THAT(dbutils("DISPLAY=:4097", "").err, HasSubstr(":4097"))
        << "says which display failed";
}

TEST(BeforeWindow, OffscreenSetExplicitlyStillOpensTheWindow) {
    // The window waits for its user: still running when timeout stops it.
    const Result r = dbutils("QT_QPA_PLATFORM=offscreen timeout 3", "");
    // timeout exits with 124 when it had to stop the command, so another status means that the
    // program ended by itself within the 3 seconds.
    EXPECT_EQ(r.status, 124) << r.err;
}

TEST(BeforeWindow, DisplayReachableFollowsThePlatformQtPicks) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool reachable;
    };
    // With no platform named, either display variable is enough. A named one looks only at its
    // own: xcb ignores WAYLAND_DISPLAY. In a list such as wayland-egl;xcb one reachable entry
    // suffices, and -platform on the command line beats QT_QPA_PLATFORM.
    const Case cases[] = {
        {{}, {}, false},
        {{}, {{"DISPLAY", ":0"}}, true},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "offscreen:fontengine=freetype"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "wayland-egl;xcb"}, {"DISPLAY", ":0"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "vnc"}}, true},
        {{"-platform", "offscreen"}, {}, true},
        {{"--platform", "offscreen"}, {}, true},
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{"-display", ":1"}, {}, true},
        {{"-platform"}, {}, false},
    };
    for (const auto& c : cases) {
        // A variable that is not in the case reads as empty, and the test's own environment is
        // never consulted.
        const auto env = [&](const char* name) {
            const auto found = c.env.find(name);
            return found == c.env.end() ? std::string() : found->second;
        };
        EXPECT_EQ(DisplayReachable(c.args, env), c.reachable)
            << testing::PrintToString(c.args) << " " << testing::PrintToString(c.env);
    }
}
