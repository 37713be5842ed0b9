/*
 * Turns Return or Enter into a click on the focused push button.
 */
#include "widgets/EnterPressesButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace qdb {

bool PressFocusedButtonOnEnter(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (!enter || !button)
        return false;
    event->accept();
    // The button's slots run before click() returns.
    button->click();
    return true;
}

} // namespace qdb
