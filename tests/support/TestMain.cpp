// Test main: the sandbox first (before any ODBC call), then an offscreen
// QApplication for the widget tests, then GoogleTest.
#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char** argv) {
    qdb::test::TestSandbox sandbox;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
