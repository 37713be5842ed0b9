// Runs the built quibel-keydb as a separate process in the test's sandbox (its
// environment: ODBCSYSINI, XDG_CONFIG_HOME, ...), standard input from a file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qdb::test {

class ChildSeams;

struct KeyDbResult {
    int status = -1;
    std::string out;
    std::string err;
};

// input: what standard input holds (never a terminal); cwd: where it runs (default the sandbox).
KeyDbResult keydb(const std::vector<std::string>& args, const std::string& input = "",
                  const std::filesystem::path& cwd = {});

// The same after a shell prefix that ends in a command running it (e.g. "prlimit --fsize=4096 ").
KeyDbResult keydbUnder(const std::string& prefix, const std::vector<std::string>& args,
                       const std::string& input = "");

// The same as an ordinary user: as root, as nobody, who is handed the
// settings and the error log for it; otherwise as the user the test runs as.
KeyDbResult keydbAsUnprivileged(const std::vector<std::string>& args,
                                const std::string& input = "");

// The same on a pseudo-terminal (script(1)): standard input, output and error
// are a terminal; out holds everything it showed, input is typed into it.
// env: assignments for its environment (e.g. "TERM=dumb").
KeyDbResult keydbOnTerminal(const std::vector<std::string>& args, const std::string& input,
                            const std::string& env = "");

// A quibel-keydb started in the background, standard output and error in
// files of its own; with seams, it stops at the steps listed (ChildSeams).
// Killed, if still running, at the end of the object.
class BackgroundKeyDb {
public:
    explicit BackgroundKeyDb(const std::vector<std::string>& args, const std::string& name = "bg",
                             ChildSeams* seams = nullptr, const std::string& steps = "");
    ~BackgroundKeyDb();
    BackgroundKeyDb(const BackgroundKeyDb&) = delete;
    BackgroundKeyDb& operator=(const BackgroundKeyDb&) = delete;

    void signal(int number) const;
    // The exit status, or 128 + the signal that ended it.
    int wait();
    // The same, or nullopt while it still runs after bound.
    std::optional<int> waitForEnd(std::chrono::seconds bound);
    std::string err() const;
    std::string out() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::filesystem::path outFile_, errFile_;
};

// Whether condition comes true within bound, asked every few milliseconds:
// a wait for an event, bounded so that a fault fails instead of hanging.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound);

// The rows of a key table read back through ODBC (DSN=VADIDIZU), sorted, one
// "TABELA|CAMPO|ORDEM" a line with the CHAR padding trimmed.
std::string keyTableRows(const std::string& table);

} // namespace qdb::test
