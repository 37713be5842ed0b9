// quibel-dbutils' --help and --version in English, for the English manual
// page (scripts/man-pages); built, never installed.
#include "app/BeforeWindow.h"

#include <iostream>

int main(int argc, char** argv) {
    const auto status =
        qdb::RunBeforeWindow(argc, argv, std::cout, std::cerr, qdb::HelpLanguage::English);
    return status.value_or(2);
}
