/*
 * Runs the program at QDB_KEYDB_PATH for the tests and collects what it leaves behind. A run to
 * completion is a shell command line handed to run(): plain or under a prefix, with input and
 * errors in numbered sandbox files, or inside script(1) for a terminal. A background run is a
 * direct fork and exec, so that the test holds the process id for signals and waiting. That id has
 * to be reaped once, which the waiting methods and the destructor settle between them through
 * reaped_. Key tables are read back by a separate Python process through ODBC.
 */
#include "tests/cli/KeyDbProcess.h"

#include "tests/keydb/KeydbSupport.h"
#include "tests/support/Seams.h"
#include "tests/support/TestSandbox.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qdb::test {

namespace {

// For {"check", "--all"} the line becomes: cd 'root' && PREFIX'program' 'check' '--all' <'in'
// 2>'err'. Only the prefix goes in unquoted, because the shell has to split it into words.
KeyDbResult runKeyDb(const std::string& prefix, const std::vector<std::string>& args,
                     const std::string& input, const std::filesystem::path& cwd) {
    // Gives each run its own pair of files, also when two threads start runs at the same time.
    static std::atomic<int> counter{0};
    const auto& sandbox = TestSandbox::instance();
    const std::string n = std::to_string(counter++);
    const auto inFile = sandbox.root() / ("keydb-in-" + n);
    const auto errFile = sandbox.root() / ("keydb-err-" + n);
    writeFile(inFile, input);
    std::string command = "cd " + shellQuote((cwd.empty() ? sandbox.root() : cwd).string()) +
                          " && " + prefix + shellQuote(QDB_KEYDB_PATH);
    for (const auto& arg : args)
        command += " " + shellQuote(arg);
    // The redirections bind to the command after &&, prefix included; standard output stays free
    // for run() to capture.
    command += " <" + shellQuote(inFile.string()) + " 2>" + shellQuote(errFile.string());
    KeyDbResult result;
    result.out = run(command, &result.status);
    result.err = readFile(errFile);
    return result;
}

} // namespace

KeyDbResult keydb(const std::vector<std::string>& args, const std::string& input,
                  const std::filesystem::path& cwd) {
    return runKeyDb("", args, input, cwd);
}

KeyDbResult keydbUnder(const std::string& prefix, const std::vector<std::string>& args,
                       const std::string& input) {
    return runKeyDb(prefix, args, input, {});
}

KeyDbResult keydbAsUnprivileged(const std::vector<std::string>& args, const std::string& input) {
    const auto& sandbox = TestSandbox::instance();
    Unprivileged::openSandbox();
    // The folders have to exist before they can change hands, and it is the parent of each that is
    // handed over, not just the folder itself.
    for (const auto& folder :
         {sandbox.settingsFile().parent_path(), sandbox.errorLog().parent_path()}) {
        std::filesystem::create_directories(folder);
        Unprivileged::giveAway(folder.parent_path());
    }
    return keydbUnder(Unprivileged::commandPrefix(), args, input);
}

KeyDbResult keydbOnTerminal(const std::vector<std::string>& args, const std::string& input,
                            const std::string& env) {
    const auto& sandbox = TestSandbox::instance();
    const auto inFile = sandbox.root() / "terminal-input";
    writeFile(inFile, input);
    // script -c takes the whole command as one string, so arguments are quoted twice: each one
    // here, then the finished line again below. env stays unquoted, so several assignments split
    // into words.
    std::string inner = (env.empty() ? "" : "env " + env + " ") + shellQuote(QDB_KEYDB_PATH);
    for (const auto& arg : args)
        inner += " " + shellQuote(arg);
    KeyDbResult result;
    // With -e script ends with the program's own status instead of its own. err stays empty, since
    // the terminal merges both streams into out.
    result.out = run("cd " + shellQuote(sandbox.root().string()) + " && script -qec " +
                         shellQuote(inner) + " /dev/null <" + shellQuote(inFile.string()),
                     &result.status);
    return result;
}

std::string keyTableRows(const std::string& table) {
    // Sorting goes by table, then column name, then position, so a key (serie, numero) reads back
    // as notas|numero|2 before notas|serie|1. The table name becomes part of the SQL text as it
    // is.
    const std::string script =
        "import pyodbc\n"
        "c = pyodbc.connect('DSN=VADIDIZU', autocommit=True)\n"
        "rows = c.execute('SELECT TABELA, CAMPO, ORDEM FROM " +
        table +
        "').fetchall()\n"
        "for t, f, o in sorted((r[0].rstrip(), r[1].rstrip(), r[2]) for r in rows):\n"
        "    print(f'{t}|{f}|{o}')\n";
    const auto file = TestSandbox::instance().root() / "rows.py";
    writeFile(file, script);
    int status = 0;
    // Standard error is merged in so that a Python traceback ends up in the exception's message.
    std::string out = run("/usr/bin/python3 " + shellQuote(file.string()) + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error("reading " + table + " failed: " + out);
    return out;
}

BackgroundKeyDb::BackgroundKeyDb(const std::vector<std::string>& args, const std::string& name,
                                 ChildSeams* seams, const std::string& steps) {
    // Files of its own: a wait on its output must never see an earlier run's.
    static std::atomic<int> started = 0;
    const auto& sandbox = TestSandbox::instance();
    const std::string stem = name + "-" + std::to_string(++started);
    outFile_ = sandbox.root() / (stem + ".out");
    errFile_ = sandbox.root() / (stem + ".err");
    // The pointers refer to the caller's strings, which outlive the fork; the child execs from its
    // own copy of them. execv needs the closing null.
    std::vector<char*> argv{const_cast<char*>(QDB_KEYDB_PATH)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        // _exit, not exit: the child must not run the test process's exit handlers or flush its
        // copied buffers. The test sees 127 from wait().
        if (in < 0 || out < 0 || err < 0 || ::chdir(sandbox.root().c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Called in the child only, so whatever it changes in the process does not touch the
        // test's own.
        if (seams)
            seams->exportTo(steps);
        execv(QDB_KEYDB_PATH, argv.data());
        _exit(127);
    }
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (seams)
        seams->closeChildEnd();
}

BackgroundKeyDb::~BackgroundKeyDb() {
    // Once reaped, the id may belong to another process, so it must not be killed then. Otherwise
    // the wait after SIGKILL keeps a zombie from staying behind.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        wait();
    }
}

void BackgroundKeyDb::signal(int number) const { kill(pid_, number); }

int BackgroundKeyDb::wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// waitpid with WNOHANG gives 0 while the process runs, so reaped_ turns true only in the poll that
// collects it. After nullopt it is still false, and the destructor or a later wait() can finish
// the job.
std::optional<int> BackgroundKeyDb::waitForEnd(std::chrono::seconds bound) {
    int status = 0;
    if (!eventually([&] { return reaped_ = waitpid(pid_, &status, WNOHANG) == pid_; }, bound))
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string BackgroundKeyDb::err() const { return readFile(errFile_); }
std::string BackgroundKeyDb::out() const { return readFile(outFile_); }

// The condition is asked before the clock, so it gets at least one try even with a bound of 0. The
// steady clock keeps changes of the system time out of the bound.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace qdb::test
