// Enter on a focused button presses that button, as Windows dialogs do; Qt
// would press the dialog's default button instead.
#pragma once

class QKeyEvent;

namespace qdb {

// True (the event taken) when event is Enter or Return and a push button has
// the keyboard; false leaves the event to the dialog.
bool PressFocusedButtonOnEnter(QKeyEvent* event);

} // namespace qdb
