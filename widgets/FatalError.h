// A failure that no caller handles (settings store, error reporter, toolkit)
// ends the run with a message giving its description. Every Qt event handler
// runs its body through RunGuarded, so that no exception crosses the event loop.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QWidget;

namespace qdb {

// Runs body; on an exception shows its description in a critical box titled
// "Quibel Database Utilities" and ends the application with exit status 1.
// Gives false when body threw.
bool RunGuarded(QWidget* parent, const std::function<void()>& body);

// Connects sender's signal to window's handler, run through RunGuarded.
template <class Sender, class Signal, class Window, class Result>
void ConnectGuarded(Sender* sender, Signal signal, Window* window, Result (Window::*handler)()) {
    QObject::connect(sender, signal, window, [window, handler] {
        RunGuarded(window, [window, handler] { (window->*handler)(); });
    });
}

// Shows the message and ends the application (QCoreApplication::exit(1)).
void EndRunWithError(QWidget* parent, const std::string& description);

} // namespace qdb
