// Benchmark of the window's run on its own thread, and of the command line's
// stop, against a PostgreSQL source of 8,000 tables:
//   (w) the real rebuild window (frmMain, "Atualizar", the progress window)
//       driven in this process, offscreen unless DISPLAY is set, with a lag
//       probe on its event loop (a precise 5 ms QTimer: the longest gap
//       between two of its ticks is the longest the loop stood still): its
//       run time from the click to the closing message, beside (c) the same
//       rebuild by the built `quibel-keydb`, exec'd; with the dictionary read
//       (auto) and the per-table read;
//   (s) a per-table run whose backend is stopped (SIGSTOP) mid-run: the
//       probe over 3 s of the stopped backend and the Esc that ends the run,
//       and the time from the Esc to the progress window's closing;
//   (z) the probe over 10 s with the main window open and no run: the
//       stalls the machine's own load makes;
//   (x) `quibel-keydb rebuild` sent SIGINT while a source call hangs (a link
//       that holds, a listener that never answers, a stopped backend): the
//       time from the signal to its exit, and the exit status.
//
//   window_run_bench [--rounds R] [--quick]     default: 3 rounds of 8,000 tables;
//                                               --quick: 800 tables, 1 round
#include "app/frmMain.h"
#include "bench/support/BenchSupport.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "harness/TcpRelay.h"
#include "keydb/KeyDatabase.h"
#include "rebuild/windows/frmAtualizaMDB.h"
#include "rebuild/windows/frmAtualizaSistema.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;
using namespace qdb::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Every box answered at once with its default, as Enter would; the time of
// the last one kept (the closing message ends a run).
class AnsweringBoxes final : public qdb::MessageBoxes {
public:
    AnsweringBoxes() { qdb::setMessageBoxes(this); }
    ~AnsweringBoxes() override { qdb::setMessageBoxes(nullptr); }
    AnsweringBoxes(const AnsweringBoxes&) = delete;
    AnsweringBoxes& operator=(const AnsweringBoxes&) = delete;

    qdb::MsgAnswer show(QWidget*, const qdb::MessageRequest& request) override {
        shownAt = Clock::now();
        texts.push_back(request.text.toStdString());
        return request.buttons == qdb::MsgButtons::Ok ? qdb::MsgAnswer::Ok : request.defaultAnswer;
    }
    Clock::time_point shownAt;
    std::vector<std::string> texts;
};

// The longest the event loop went without turning while the probe lives.
class LagProbe {
public:
    LagProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (clock_.isValid())
                longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
            clock_.start();
            ++ticks_;
        });
        timer_.start();
    }
    double longestMs() const { return longest_; }
    long ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ = 0;
    long ticks_ = 0;
};

qdb::frmAtualizaSistema* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<qdb::frmAtualizaSistema*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

struct WindowRun {
    double seconds = 0;   // from the click to the closing message
    double longestMs = 0; // the probe's longest gap over the run
    std::string message;  // the last box's text
};

// Rebuilds system through the window: opens the rebuild dialog, picks the
// system, clicks "Atualizar" with the probe running; once the progress
// window's message starts with waitFor, calls during(window) from inside the
// window's own loop.
WindowRun runInWindow(qdb::SettingsStore& settings, const QString& system,
                      const std::string& waitFor = "",
                      const std::function<void(qdb::frmAtualizaSistema*)>& during = {}) {
    AnsweringBoxes boxes;
    qdb::frmMain main(settings);
    main.show();
    main.mnuAtualizarMDB_Click();
    QApplication::processEvents();
    auto* dialog = main.OpenChild<qdb::frmAtualizaMDB>();
    auto* systems = dialog->findChild<QComboBox*>("cboSistema");
    systems->setCurrentIndex(systems->findText(system));
    bool called = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        qdb::frmAtualizaSistema* form = progressWindow();
        if (called || !during || !form ||
            !form->findChild<QLabel*>("lbMensagem")
                 ->text()
                 .startsWith(QString::fromStdString(waitFor)))
            return;
        called = true;
        during(form);
    });
    poll.start();
    WindowRun run;
    LagProbe probe;
    const Clock::time_point start = Clock::now();
    dialog->findChild<QPushButton*>("cmdAtualizar")
        ->click(); // returns once the run's window closed
    run.seconds = std::chrono::duration<double>(boxes.shownAt - start).count();
    run.longestMs = probe.longestMs();
    run.message = boxes.texts.empty() ? "" : boxes.texts.back();
    return run;
}

std::string psql(const BenchSandbox& sandbox, const std::string& sql) {
    const std::string file = sandbox.dir() + "/psql.out";
    Shell("psql -X -A -t -h 127.0.0.1 -p " + std::to_string(sandbox.port()) +
          " -U postgres -d postgres -c \"" + sql + "\" > " + file);
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    return first;
}

// The backend serving database's connection other than psql's, once it has one.
pid_t backendOf(const BenchSandbox& sandbox, const std::string& database) {
    for (int tries = 0; tries < 200; ++tries) {
        const std::string pid =
            psql(sandbox,
                 "SELECT pid FROM pg_stat_activity WHERE datname = '" + database +
                     "' AND application_name NOT LIKE 'psql%' ORDER BY backend_start DESC LIMIT 1");
        if (!pid.empty())
            return static_cast<pid_t>(std::stol(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no backend for " + database);
}

// Waits for pid's end; gives its exit status (128 + signal when killed).
int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Stop {
    double seconds; // from SIGINT to the exit
    int status;
};

// `quibel-keydb rebuild system`, made to hang by hang() once it has run for
// settle, then sent SIGINT a second later.
Stop stopWhileHung(const std::string& system, const std::string& log,
                   std::chrono::milliseconds settle, const std::function<void()>& hang,
                   const std::function<void()>& release) {
    const pid_t pid = SpawnProgram({QDB_KEYDB_PATH, "rebuild", system}, log);
    std::this_thread::sleep_for(settle);
    hang();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point signalled = Clock::now();
    kill(pid, SIGINT);
    const int status = reap(pid);
    const Stop stop{std::chrono::duration<double>(Clock::now() - signalled).count(), status};
    release();
    return stop;
}

struct Best {
    double value = 1e9;
    void keep(double v) { value = std::min(value, v); }
};
struct Worst {
    double value = 0;
    void keep(double v) { value = std::max(value, v); }
};
// A stall's rounds: the least (the window's own, as the machine's load only
// adds) and the most.
struct Stalls {
    Best least;
    Worst most;
    void keep(double v) {
        least.keep(v);
        most.keep(v);
    }
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int tables = 8000;
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            roundsGiven = true;
        } else if (argument == "--quick") {
            tables = 800;
            if (!roundsGiven)
                rounds = 1;
        } else {
            std::cerr << "usage: window_run_bench [--rounds R] [--quick]\n";
            return 2;
        }
    }
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);

    const BenchSandbox sandbox("window-run-bench");
    if (!sandbox.started())
        return 1;
    sandbox.createSource("janela", tables);
    qdb::harness::TcpRelay relay(sandbox.port());
    qdb::harness::TcpRelay silent(sandbox.port(), {}, qdb::harness::TcpRelay::Mode::Silent);

    QApplication app(argc, argv);
    const std::string keyDir = sandbox.dir() + "/key/";
    fs::create_directories(keyDir);
    if (!qdb::CreateAccessDatabase(keyDir + "VADIDIZU.MDB"))
        return 1;
    qdb::KeyDatabaseDir = keyDir;
    // The program's own store: the window here and quibel-keydb read the same.
    qdb::SettingsStore settings(sandbox.dir() + "/config/sorvane/settings.ini");
    settings.SaveSetting("Sorvane", "Connect", "Path VadidiZU", keyDir);
    const std::string direct = sandbox.connectString("janela");
    auto through = [&](const qdb::harness::TcpRelay& r) {
        std::string cs = direct;
        const std::string port = "Port=" + std::to_string(sandbox.port());
        return cs.replace(cs.find(port), port.size(), "Port=" + std::to_string(r.port()));
    };
    auto addSystem = [&](const std::string& name, const std::string& cs, const char* method) {
        settings.AddSystem(name);
        settings.SaveSetting(name, "Connect", "Connect String", cs);
        settings.SaveSetting(name, "Connect", "Catalog Method", method);
    };
    addSystem("Rapida", direct, "auto");
    addSystem("Lenta", direct, "per-table");
    addSystem("Retida", through(relay), "per-table");
    addSystem("Muda", through(silent), "per-table");

    const std::string log = sandbox.dir() + "/keydb.log";
    Best windowAuto, cliAuto, windowPerTable, cliPerTable, escToClosed;
    Stalls lagAuto, lagPerTable, lagStopped, lagIdle;
    Worst stopHeld, stopSilent, stopStopped;
    std::vector<int> stopStatuses;
    bool ok = true;
    // A failed run says so and counts in no figure.
    const auto succeeded = [&](const auto& run) {
        bool good;
        if constexpr (std::is_same_v<std::decay_t<decltype(run)>, ProgramRun>)
            good = run.status == 0;
        else
            good = run.message.find("Atualização efetuada") != std::string::npos;
        if (!good) {
            std::fprintf(stderr, "  a run failed\n");
            Shell("tail -3 '" + log + "' >&2");
        }
        ok &= good;
        return good;
    };
    for (int round = 0; round < rounds; ++round) {
        // The window and the command line side by side, each first in turn.
        const std::vector<std::function<void()>> sideBySide = {
            [&] {
                const WindowRun r = runInWindow(settings, "Rapida");
                if (!succeeded(r))
                    return;
                windowAuto.keep(r.seconds);
                lagAuto.keep(r.longestMs);
                std::fprintf(stderr, "  round %d: window auto %.3f s, longest stall %.1f ms (%s)\n",
                             round + 1, r.seconds, r.longestMs, r.message.c_str());
            },
            [&] {
                const ProgramRun r = RunProgram({QDB_KEYDB_PATH, "rebuild", "Rapida"}, log);
                if (!succeeded(r))
                    return;
                cliAuto.keep(r.seconds);
                std::fprintf(stderr, "  round %d: CLI auto %.3f s\n", round + 1, r.seconds);
            },
            [&] {
                const WindowRun r = runInWindow(settings, "Lenta");
                if (!succeeded(r))
                    return;
                windowPerTable.keep(r.seconds);
                lagPerTable.keep(r.longestMs);
                std::fprintf(stderr, "  round %d: window per-table %.3f s, longest stall %.1f ms\n",
                             round + 1, r.seconds, r.longestMs);
            },
            [&] {
                const ProgramRun r = RunProgram({QDB_KEYDB_PATH, "rebuild", "Lenta"}, log);
                if (!succeeded(r))
                    return;
                cliPerTable.keep(r.seconds);
                std::fprintf(stderr, "  round %d: CLI per-table %.3f s\n", round + 1, r.seconds);
            },
        };
        for (std::size_t k = 0; k < sideBySide.size(); ++k)
            sideBySide[(k + static_cast<std::size_t>(round)) % sideBySide.size()]();

        // A stopped backend under the window: 3 s of it, then Esc.
        pid_t backend = 0;
        double stalled = 0, toClosed = 0;
        Clock::time_point escAt;
        const WindowRun stopped = runInWindow(
            settings, "Lenta", "Obtendo Primary Keys", [&](qdb::frmAtualizaSistema* form) {
                backend = backendOf(sandbox, "janela");
                kill(backend, SIGSTOP);
                LagProbe probe;
                QTest::qWait(3000);
                escAt = Clock::now();
                QTest::keyClick(form, Qt::Key_Escape);
                QElapsedTimer closing;
                closing.start();
                while (progressWindow() && closing.elapsed() < 10000)
                    QTest::qWait(1);
                toClosed = std::chrono::duration<double>(Clock::now() - escAt).count();
                stalled = probe.longestMs();
            });
        if (backend > 0)
            kill(backend, SIGCONT);
        ok &= stopped.message.find("cancelada") != std::string::npos;
        lagStopped.keep(stalled);
        escToClosed.keep(toClosed);
        std::fprintf(
            stderr,
            "  round %d: stopped backend: longest stall %.1f ms, Esc to closed %.3f s (%s)\n",
            round + 1, stalled, toClosed, stopped.message.c_str());

        // The same probe with no run: what the machine's own load makes of it.
        {
            qdb::frmMain idle(settings);
            idle.show();
            LagProbe probe;
            QTest::qWait(10000);
            lagIdle.keep(probe.longestMs());
            std::fprintf(stderr, "  round %d: no run, 10 s: longest stall %.1f ms\n", round + 1,
                         probe.longestMs());
        }

        // SIGINT to the command line while a call hangs.
        const Stop held = stopWhileHung(
            "Retida", log, std::chrono::milliseconds(tables >= 8000 ? 1500 : 500),
            [&] { relay.setMode(qdb::harness::TcpRelay::Mode::Hold); },
            [&] { relay.setMode(qdb::harness::TcpRelay::Mode::Pass); });
        const Stop unanswered = stopWhileHung(
            "Muda", log, std::chrono::milliseconds(0), [] {}, [] {});
        pid_t cliBackend = 0;
        const Stop stoppedBackend = stopWhileHung(
            "Lenta", log, std::chrono::milliseconds(500),
            [&] {
                cliBackend = backendOf(sandbox, "janela");
                kill(cliBackend, SIGSTOP);
            },
            [&] { kill(cliBackend, SIGCONT); });
        stopHeld.keep(held.seconds);
        stopSilent.keep(unanswered.seconds);
        stopStopped.keep(stoppedBackend.seconds);
        for (const Stop& s : {held, unanswered, stoppedBackend})
            stopStatuses.push_back(s.status);
        std::fprintf(stderr,
                     "  round %d: SIGINT to exit: held link %.3f s (exit %d), silent listener "
                     "%.3f s (exit %d), stopped backend %.3f s (exit %d)\n",
                     round + 1, held.seconds, held.status, unanswered.seconds, unanswered.status,
                     stoppedBackend.seconds, stoppedBackend.status);
    }
    double loadAfter[3] = {};
    getloadavg(loadAfter, 3);

    const bool stopsOk = std::all_of(stopStatuses.begin(), stopStatuses.end(),
                                     [](int status) { return status == 130; });
    std::printf("tables: %d, rounds: %d, platform: %s, cores: %u, load average before %.2f, "
                "after %.2f (1 min)\n",
                tables, rounds, qPrintable(QGuiApplication::platformName()),
                std::thread::hardware_concurrency(), loadBefore[0], loadAfter[0]);
    std::printf("%-58s %10s %8s\n", "measure", "figure", "target");
    auto row = [](const char* what, double value, const char* unit, double target) {
        const bool met = value <= target;
        std::printf("%-58s %8.3f %s  <= %g%s\n", what, value, unit, target, met ? "" : "  MISSED");
        return met;
    };
    std::printf("%-58s %8.3f s\n", "(w) window run, auto, fastest", windowAuto.value);
    std::printf("%-58s %8.3f s\n", "(c) quibel-keydb rebuild, auto, fastest", cliAuto.value);
    std::printf("%-58s %8.3f s\n", "(w) window run, per-table, fastest", windowPerTable.value);
    std::printf("%-58s %8.3f s\n", "(c) quibel-keydb rebuild, per-table, fastest",
                cliPerTable.value);
    bool met = row("w/c, auto", windowAuto.value / cliAuto.value, "x", 1.05);
    met &= row("w/c, per-table", windowPerTable.value / cliPerTable.value, "x", 1.05);
    met &= row("longest stall, auto run (least round)", lagAuto.least.value, "ms", 50);
    met &= row("longest stall, per-table run (least round)", lagPerTable.least.value, "ms", 50);
    met &=
        row("longest stall, stopped backend + Esc (least round)", lagStopped.least.value, "ms", 50);
    std::printf("%-58s %8.3f ms\n", "(z) longest stall with no run, 10 s (least round)",
                lagIdle.least.value);
    std::printf("%-58s %8.3f ms\n", "longest stall, auto run (most round)", lagAuto.most.value);
    std::printf("%-58s %8.3f ms\n", "longest stall, per-table run (most round)",
                lagPerTable.most.value);
    std::printf("%-58s %8.3f ms\n", "longest stall, stopped backend + Esc (most round)",
                lagStopped.most.value);
    std::printf("%-58s %8.3f ms\n", "(z) longest stall with no run, 10 s (most round)",
                lagIdle.most.value);
    std::printf("%-58s %8.3f s\n", "(s) Esc to the progress window closed, fastest",
                escToClosed.value);
    met &= row("(x) SIGINT to exit, held link (worst round)", stopHeld.value, "s", 1);
    met &= row("(x) SIGINT to exit, silent listener (worst round)", stopSilent.value, "s", 1);
    met &= row("(x) SIGINT to exit, stopped backend (worst round)", stopStopped.value, "s", 1);
    std::printf("%-58s %s\n", "(x) exit status 130 every time", stopsOk ? "yes" : "NO");
    return !ok || !stopsOk ? 1 : met ? 0 : 3;
}
