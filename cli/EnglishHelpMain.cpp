// quibel-keydb with its help in English, for the English manual page
// (scripts/man-pages); built, never installed.
#include "cli/KeyDbCommands.h"

int main(int argc, char** argv) {
    return qdb::cli::RunKeyDb(argc, argv, qdb::HelpLanguage::English);
}
