// Test main: the sandbox first (before any ODBC call), then an offscreen
// QApplication for the widget tests, then GoogleTest, with the sandbox made
// afresh before each test so that none depends on the order they run in.
#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <gmock/gmock.h>

#include <cstdlib>

namespace {

class FreshSandbox : public testing::EmptyTestEventListener {
public:
    explicit FreshSandbox(qdb::test::TestSandbox& sandbox) : sandbox_(sandbox) {}
    void OnTestStart(const testing::TestInfo&) override { sandbox_.reset(); }
    // A test that ended the run (QCoreApplication::exit with no event loop
    // running) leaves every later event loop, a modal box's too, returning at
    // once until the application's own loop has run: it runs for a moment then.
    void OnTestEnd(const testing::TestInfo&) override {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
        if (probe.exec() != 0) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QApplication::exec();
        }
    }

private:
    qdb::test::TestSandbox& sandbox_;
};

} // namespace

int main(int argc, char** argv) {
    qdb::test::TestSandbox sandbox;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSandbox(sandbox));
    return RUN_ALL_TESTS();
}
