/*
 * Settles what can be settled before Qt starts, then watches over Qt's start. RunBeforeWindow goes
 * through the arguments in a fixed order: help or version, then an unknown option, then the
 * display; the first that applies gives the exit status. DisplayReachable looks only at options
 * and environment variables, so a display that is named but does not answer shows up later, as a
 * fatal Qt message. PlatformStartGuard catches that one through holdOrEnd, and so must exist
 * before Qt starts its platform. The guard's state is global to this file: heldMessages and
 * previousHandler serve one guard at a time.
 */
#include "app/BeforeWindow.h"

#include "core/Version.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace qdb {

namespace {

constexpr char kProgram[] = "quibel-dbutils";

// Says the same as kPortugueseHelp below; an option, status or variable changed in one has to be
// changed in the other.
constexpr char kEnglishHelp[] =
    "Usage: quibel-dbutils [OPTION]... [QT-OPTION]...\n"
    "Create, rebuild and remove the key database VADIDIZU.MDB, which records the\n"
    "primary-key columns of every table of each registered application system.\n"
    "The window is in Brazilian Portuguese; quibel-keydb does the same from a\n"
    "terminal or a script.\n"
    "\n"
    "Options:\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Qt's own options are accepted, e.g. -platform NAME and -display DISPLAY;\n"
    "any other option is a usage error.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when the start failed (no\n"
    "display, or the settings could not be read), 2 an unknown option.\n"
    "\n"
    "Environment:\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display the window opens on\n"
    "  QT_QPA_PLATFORM           the Qt platform plugin (offscreen: no display)\n"
    "  XDG_CONFIG_HOME           settings: $XDG_CONFIG_HOME/sorvane/settings.ini\n"
    "  XDG_STATE_HOME            error log: $XDG_STATE_HOME/sorvane/errors.log\n"
    "  ODBCSYSINI                the folder of odbcinst.ini and the system odbc.ini\n"
    "  ODBCINI                   the user's data sources, instead of ~/.odbc.ini\n";

constexpr char kPortugueseHelp[] =
    "Uso: quibel-dbutils [OPÇÃO]... [OPÇÃO-DO-QT]...\n"
    "Cria, refaz e remove o Banco de Primary Keys VADIDIZU.MDB, que guarda as\n"
    "colunas de Primary Key de todas as tabelas de cada sistema registrado.\n"
    "A janela é em português do Brasil; o quibel-keydb faz o mesmo a partir de\n"
    "um terminal ou de um script.\n"
    "\n"
    "Opções:\n"
    "  -h, --help       mostra esta ajuda e sai\n"
    "  -V, --version    mostra a versão e sai\n"
    "\n"
    "As opções do próprio Qt são aceitas, por exemplo -platform NOME e\n"
    "-display TELA; qualquer outra opção é um erro de uso.\n"
    "\n"
    "Status de saída: 0 quando a janela foi fechada, 1 quando o início falhou\n"
    "(sem tela, ou não foi possível ler as configurações), 2 uma opção\n"
    "desconhecida.\n"
    "\n"
    "Ambiente:\n"
    "  DISPLAY, WAYLAND_DISPLAY  a tela em que a janela abre\n"
    "  QT_QPA_PLATFORM           o plugin de plataforma do Qt (offscreen: sem tela)\n"
    "  XDG_CONFIG_HOME           configurações: $XDG_CONFIG_HOME/sorvane/settings.ini\n"
    "  XDG_STATE_HOME            log de erros: $XDG_STATE_HOME/sorvane/errors.log\n"
    "  ODBCSYSINI                a pasta do odbcinst.ini e do odbc.ini do sistema\n"
    "  ODBCINI                   as fontes de dados do usuário, em vez de ~/.odbc.ini\n";

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty text gives one empty part, so the
// result is never empty.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1)
        parts.push_back(text.substr(at, end - at));
    parts.push_back(text.substr(at));
    return parts;
}

// The value of a Qt option ("-name VALUE", Qt also takes "--name VALUE").
std::optional<std::string> qtOption(const std::vector<std::string>& args, const std::string& name) {
    // Overwritten at each match, so the last occurrence of a repeated option wins.
    std::optional<std::string> value;
    // Stops one short of the end: a name standing last has no value to read and counts as not
    // given.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-" + name || args[i] == "--" + name)
            value = args[i + 1];
    return value;
}

// Messages Qt gave while the platform started, passed on once it did.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
// Filled by holdOrEnd in order of arrival, emptied by started(). The front one also serves as the
// reason when a fatal message follows.
std::vector<HeldMessage> heldMessages;
QtMessageHandler previousHandler = nullptr;

// The handler in force while a guard is active. A fatal message does not return from here, since
// Qt aborts the process once its handler has returned; any other type is stored for started().
void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's first warning says what failed ("could not connect to display :99").
        const QString why =
            heldMessages.empty() ? text.section('\n', 0, 0) : heldMessages.front().text;
        // simplified() turns line breaks and runs of blanks into single spaces, which keeps the
        // report on one line.
        std::fprintf(stderr, "%s: não foi possível abrir a tela: %s\n", kProgram,
                     why.simplified().toLocal8Bit().constData());
        std::fflush(stderr);
        // Leaves without running static destructors or atexit handlers, with Qt only half started.
        // Buffers need not be flushed by _Exit, hence the fflush before it.
        std::_Exit(1);
    }
    heldMessages.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

} // namespace

// Walks the arguments by index so that it can step over an option's value. With "-platform
// offscreen --foo", index 0 matches withValue and skips index 1, and index 2 is returned as
// "--foo", dashes included.
std::optional<std::string> UnknownOption(const std::vector<std::string>& args) {
    // Qt's own (QGuiApplication, QApplication and the xcb platform's), as -name or --name.
    static const std::vector<std::string> withValue = {"platform",
                                                       "platformpluginpath",
                                                       "platformtheme",
                                                       "plugin",
                                                       "qmljsdebugger",
                                                       "qwindowgeometry",
                                                       "qwindowicon",
                                                       "qwindowtitle",
                                                       "session",
                                                       "display",
                                                       "geometry",
                                                       "title",
                                                       "name",
                                                       "style",
                                                       "stylesheet",
                                                       "visual",
                                                       "fn",
                                                       "font",
                                                       "bg",
                                                       "background",
                                                       "fg",
                                                       "foreground",
                                                       "btn",
                                                       "button",
                                                       "im"};
    // Options that take no value: the argument after one of these is checked in its own right.
    static const std::vector<std::string> alone = {"reverse", "widgetcount", "nograb",
                                                   "dograb",  "sync",        "cmap"};
    const auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Plain words and a single "-" are passed over, not refused.
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        // The name is compared whole, so "--platform=offscreen" matches nothing and is returned as
        // unknown; so is a bare "--", whose name is empty.
        const std::string name = arg.substr(arg.starts_with("--") ? 2 : 1);
        // The value is skipped unseen, even when it begins with a dash. If the option stands last,
        // the index passes the end and the loop simply finishes.
        if (among(withValue, name))
            ++i;
        else if (!among(alone, name))
            return arg;
    }
    return std::nullopt;
}

bool DisplayReachable(const std::vector<std::string>& args, const EnvLookup& env) {
    // The command line goes before the environment; the default list below applies when the
    // outcome is empty.
    std::string platforms = qtOption(args, "platform").value_or(env("QT_QPA_PLATFORM"));
    if (platforms.empty())
        platforms = "xcb;wayland";
    const std::string display = qtOption(args, "display").value_or(env("DISPLAY"));
    // One usable entry is enough. With the default list, DISPLAY empty and WAYLAND_DISPLAY set to
    // "wayland-0", xcb is passed over and wayland gives true.
    for (const std::string& entry : split(platforms, ';')) {
        // Without a colon find gives npos and substr takes the whole entry; "offscreen:x" becomes
        // "offscreen".
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (!display.empty())
                return true;
        } else if (name.starts_with("wayland")) {
            if (!env("WAYLAND_DISPLAY").empty())
                return true;
        } else if (!name.empty()) {
            return true;
        }
    }
    // Reached when each entry lacked its display or had an empty name.
    return false;
}

std::optional<int> RunBeforeWindow(int argc, char** argv, std::ostream& out, std::ostream& err,
                                   HelpLanguage help) {
    // Leaves out the program name, which requires argc to be at least 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A pass of its own before the option check, so "--foo --help" still prints the help and gives
    // 0.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << (help == HelpLanguage::English ? kEnglishHelp : kPortugueseHelp);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            out << kProgram << " (Quibel Database Utilities) " << kVersion << '\n';
            return 0;
        }
    }
    // Comes before the display check: a mistyped option gives 2 even where there is no display.
    if (const auto unknown = UnknownOption(args)) {
        err << kProgram << ": opção desconhecida: " << *unknown
            << "\nUse --help para mais informações.\n";
        return 2;
    }
    // getenv gives null for an unset variable, which std::string must not be built from; unset and
    // empty thus count the same.
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    if (!DisplayReachable(args, env)) {
        err << kProgram
            << ": não há tela para abrir a janela (DISPLAY e WAYLAND_DISPLAY vazios); no terminal, "
               "use quibel-keydb\n";
        return 1;
    }
    return std::nullopt;
}

// Keeps the handler it replaces, for started() to put back.
PlatformStartGuard::PlatformStartGuard() { previousHandler = qInstallMessageHandler(&holdOrEnd); }

// Passes the held messages on even if started() was never called; after a call it does nothing.
PlatformStartGuard::~PlatformStartGuard() { started(); }

void PlatformStartGuard::started() {
    if (!active_)
        return;
    active_ = false;
    // Must come before the loop: qt_message_output goes to the installed handler, and holdOrEnd
    // would append to heldMessages while it is being iterated.
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& m : heldMessages)
        qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category),
                          m.text);
    // The vector outlives the guard; leftovers would be repeated by a later guard, or taken for
    // the cause of its failure.
    heldMessages.clear();
}

} // namespace qdb
