// Hands the keyboard back to the window that opened a dialog or message box
// when that closes.
#pragma once

class QApplication;

namespace qdb {

// Without a window manager nobody does it: X leaves the focus on the root
// window and the keys reach no window of the program until it is clicked.
// With one, it is what the window manager does anyway.
void ReturnFocusToOpeners(QApplication& app);

} // namespace qdb
