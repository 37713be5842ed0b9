/*
 * Gives the commands their common steps: telling messages, locating the key database, reading a
 * value from terminal or pipe, and weighing options against stored settings. Messages and prompts
 * go to standard error, which leaves standard output to a command's own results. The checks on
 * options return the refusal as text, empty when there is none, so the caller must look at it
 * before using what was filled in. ReadValue relies on IsConnectStringKey to decide whether
 * ReadTerminalLine hides what is typed.
 */
#include "cli/CommandSupport.h"

#include "cli/KeyDbCommands.h"
#include "cli/StopSignals.h"
#include "cli/UsageText.h"
#include "core/ErrorReporter.h"
#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "keydb/KeyDatabaseService.h"
#include "rebuild/settings/CatalogConnections.h"
#include "rebuild/settings/CatalogMethod.h"
#include "rebuild/settings/SystemRunSettings.h"
#include "rebuild/systems/SystemsOffered.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace qdb::cli {

void Tell(const std::string& message) {
    // A message quotes names and paths from outside: their control characters written out.
    std::cerr << kProgram << ": " << EscapeControls(TidyReportText(message), true) << '\n';
}

int Fail(const std::string& message) {
    Tell(message);
    return kExitFailed;
}

int Usage(const std::string& message) {
    std::cerr << UsageMessage(EscapeControls(message, true));
    return kExitUsage;
}

// CLI11 takes an empty result as acceptance and any other text as the error, so the message must
// not itself be empty. It is captured by copy because the validator outlives this call.
CLI::Validator NotBlank(const std::string& message) {
    return CLI::Validator(
        [message](const std::string& name) { return TrimSpaces(name).empty() ? message : ""; }, "");
}

// Joined with no separator: KeyDatabaseDir has to bring its own trailing slash, and an empty one
// leaves a name relative to the current directory.
std::string KeyDatabasePath() { return KeyDatabaseDir + kKeyDatabaseFileName; }

std::string FoundKeyDatabase(const std::string& path) {
    auto found = FindKeyDatabase(path);
    return found ? found->string() : path;
}

std::string KeyDatabaseMissing() {
    return std::string("o Banco ") + kKeyDatabaseFileName + " não existe" +
           (KeyDatabaseDir.empty() ? "" : " em " + KeyDatabaseDir) +
           "\nCrie-o antes com: " + kProgram + " create DIR";
}

std::string KeyDatabaseNotThere(const KeyDatabaseLookup& lookup) {
    if (lookup.state == KeyDatabaseLookup::Absent)
        return KeyDatabaseMissing();
    return KeyDatabaseLookupText(lookup) + "\nNenhum PK Connect String foi apagado.";
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool hidden) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // True only when saved was really filled, since it is written back to the terminal below.
    const bool silence = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (silence) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed but not yet read, so the line starts after the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // Restored before got is looked at, so that end of input leaves the echo on too. The line
    // break stands in for the Enter that was not echoed.
    if (silence) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    // End of input with nothing typed gives nullopt; a bare Enter gives an empty string.
    if (!got)
        return std::nullopt;
    return line;
}

// Gives back the spelling in the offered list, not the one typed, so that later lookups use the
// stored name.
std::optional<std::string> OfferedSystem(const SettingsStore& settings, const std::string& system) {
    const std::string wanted = TrimSpaces(system);
    const auto offered = SystemsOffered(settings);
    const auto chosen = std::find_if(offered.begin(), offered.end(), [&](const std::string& name) {
        return SameName(name, wanted);
    });
    if (chosen == offered.end())
        return std::nullopt;
    return *chosen;
}

std::string NotOffered(const std::string& system) {
    return "o sistema " + TrimSpaces(system) + " não está registrado ou não tem Connect String\n" +
           "Sistemas que podem ser atualizados: " + kProgram + " systems";
}

// Call it only once a signal has been received: whatever is not SIGINT is named SIGTERM. SIGINT
// (2) gives 130 and SIGTERM (15) gives 143, as shells report them.
int Stopped(const std::string& what) {
    const int signal = StopSignals::Received();
    std::cerr << kProgram << ": interrompido (" << (signal == SIGINT ? "SIGINT" : "SIGTERM")
              << "); " << what << '\n';
    return 128 + signal;
}

// An option on the command line returns before the settings are read, so a bad stored method
// cannot refuse that run. A refused option leaves method untouched, but the stored path sets it
// even when a problem is returned.
std::string CatalogMethodOf(SettingsStore& settings, const Request& request,
                            const std::string& system, CatalogMethod& method) {
    if (request.catalogMethod) {
        const auto parsed = ParseCatalogMethod(*request.catalogMethod);
        if (!parsed)
            return BadCatalogMethod(*request.catalogMethod, "--catalog-method");
        method = *parsed;
        return {};
    }
    const SystemRunSettings run = ReadSystemRunSettings(settings, TrimSpaces(system));
    method = run.catalogMethod;
    return run.problems.catalogMethod;
}

// Follows the same order as CatalogMethodOf. The count stays text until here, so that a refusal
// can be given what was typed.
std::string CatalogConnections(SettingsStore& settings, const Request& request,
                               const std::string& system, int& connections) {
    if (request.jobs) {
        const auto parsed = ParseCatalogConnections(*request.jobs);
        if (!parsed)
            return BadCatalogConnections(*request.jobs, "--jobs");
        connections = *parsed;
        return {};
    }
    const SystemRunSettings run = ReadSystemRunSettings(settings, TrimSpaces(system));
    connections = run.catalogConnections;
    return run.problems.catalogConnections;
}

// An empty system counts as not given. With neither SYSTEM nor --all, the missing SYSTEM is told
// even if --systems-at-once was typed.
std::string OneSystemOrAll(const Request& request) {
    if (request.all && !request.system.empty())
        return "SYSTEM e --all não podem ser usados juntos";
    if (!request.all && request.system.empty())
        return "falta SYSTEM (ou --all)";
    if (!request.all && request.systemsAtOnce)
        return "--systems-at-once só vale com --all";
    return {};
}

void AddSystemsAtOnceOption(CLI::App& command, Request& request) {
    command
        .add_option(
            "--systems-at-once", request.systemsAtOnce,
            Help(
                "With --all: run up to K systems at once (1 to 64; default 1), each still its "
                "own run whose output is printed whole, in the systems' order, once it "
                "has ended",
                "Com --all: executa até K sistemas ao mesmo tempo (1 a 64; padrão 1), cada um ainda na sua própria execução, cuja saída é mostrada inteira, na ordem dos sistemas, quando ela termina"))
        ->type_name("K");
}

std::optional<std::string> ReadValue(const std::string& key) {
    if (IsTerminal(STDIN_FILENO))
        return ReadTerminalLine(key + ": ", IsConnectStringKey(key));
    // From a pipe or file, so that a password stays out of the process list
    // and the shell's history; one final line break is not part of the value.
    std::string value(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});
    // Tested before the line break is cut: an input of just "\n" is an empty value, not a missing
    // one.
    if (value.empty())
        return std::nullopt;
    // CRLF comes first, or "abc\r\n" would keep its "\r". Only one break goes: "abc\n\n" becomes
    // "abc\n".
    if (value.ends_with("\r\n"))
        value.resize(value.size() - 2);
    else if (value.ends_with('\n'))
        value.pop_back();
    return value;
}

bool IsConnectStringKey(const std::string& key) {
    const std::string lower = FoldCase(TrimSpaces(key));
    const std::string suffix = "connect string";
    // The length test keeps the subtraction from wrapping on short keys. "PK Connect String" has
    // 17 characters and the suffix 14, so the comparison starts at 3.
    return lower.size() >= suffix.size() &&
           lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace qdb::cli
