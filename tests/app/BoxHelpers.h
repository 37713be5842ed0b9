// Answering the real modal message box in tests (tests/support/ScriptedBoxes.h
// answers the program's boxes from a script).
#pragma once

#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace qdb::test {

// Runs action (which opens a real modal QMessageBox); once the box is up,
// inspect looks at it and answer closes it. A box that never comes, or stays
// open, fails the test instead of hanging it.
inline void WithRealBox(const std::function<void()>& action,
                        const std::function<void(QMessageBox*)>& inspectAndAnswer) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (seen)
                return;
            seen = true;
            inspectAndAnswer(box);
        }
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window stayed open";
            modal->close();
        }
    });
    poll.start();
    safety.start(10000);
    action();
    EXPECT_TRUE(seen) << "no message box was shown";
}

} // namespace qdb::test
