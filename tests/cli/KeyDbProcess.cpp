/*
 * Builds shell command lines for the program at QDB_KEYDB_PATH, runs them in the sandbox and
 * collects exit status and output. The plain, prefixed and unprivileged variants all end in
 * runKeyDb, which feeds input from a file and keeps the two output streams apart. The terminal
 * variant builds its own command, because there both streams arrive mixed. Key tables are read
 * back by a separate Python script, independently of the program under test.
 */
#include "tests/cli/KeyDbProcess.h"

#include "tests/keydb/KeydbSupport.h"
#include "tests/support/TestSandbox.h"

#include <atomic>
#include <stdexcept>

namespace qdb::test {

namespace {

KeyDbResult runKeyDb(const std::string& prefix, const std::vector<std::string>& args,
                     const std::string& input, const std::filesystem::path& cwd) {
    // Numbers the files of each run: the first uses keydb-in-0 and keydb-err-0, the next
    // keydb-in-1 and keydb-err-1, so no run in this process overwrites another's.
    static std::atomic<int> counter{0};
    const auto& sandbox = TestSandbox::instance();
    const std::string n = std::to_string(counter++);
    const auto inFile = sandbox.root() / ("keydb-in-" + n);
    const auto errFile = sandbox.root() / ("keydb-err-" + n);
    writeFile(inFile, input);
    // The prefix goes in unquoted so that the shell splits it into words, which is why it must
    // bring its own trailing space. With && nothing runs if the folder cannot be entered.
    std::string command = "cd " + shellQuote((cwd.empty() ? sandbox.root() : cwd).string()) +
                          " && " + prefix + shellQuote(QDB_KEYDB_PATH);
    for (const auto& arg : args)
        command += " " + shellQuote(arg);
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
    for (const auto& folder :
         {sandbox.settingsFile().parent_path(), sandbox.errorLog().parent_path()}) {
        // The folders must exist before their parents are handed over, since the unprivileged user
        // could not be given what is not there yet.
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
    std::string inner = (env.empty() ? "" : "env " + env + " ") + shellQuote(QDB_KEYDB_PATH);
    for (const auto& arg : args)
        inner += " " + shellQuote(arg);
    KeyDbResult result;
    // The inner command is quoted a second time because script passes it to another shell. -e
    // hands on the program's exit status, and /dev/null takes the transcript. err stays empty.
    result.out = run("cd " + shellQuote(sandbox.root().string()) + " && script -qec " +
                         shellQuote(inner) + " /dev/null <" + shellQuote(inFile.string()),
                     &result.status);
    return result;
}

std::string keyTableRows(const std::string& table) {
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
    // Errors are merged into the output, so a Python traceback ends up in the exception text
    // below.
    std::string out = run("/usr/bin/python3 " + shellQuote(file.string()) + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error("reading " + table + " failed: " + out);
    return out;
}

} // namespace qdb::test
