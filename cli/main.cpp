/*
 * Hands the arguments to RunKeyDb and returns its exit status.
 */
#include "cli/KeyDbCommands.h"

int main(int argc, char** argv) { return qdb::cli::RunKeyDb(argc, argv); }
