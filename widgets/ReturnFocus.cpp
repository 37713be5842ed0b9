#include "widgets/ReturnFocus.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qdb {

namespace {

class OpenerActivator final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide || !watched->isWidgetType())
            return false;
        auto* closing = static_cast<QWidget*>(watched);
        // Only while the program has the keyboard: a window that goes while the
        // user works elsewhere must not pull the focus back.
        if (!closing->isWindow() || closing->windowType() != Qt::Dialog ||
            !closing->parentWidget() ||
            QGuiApplication::applicationState() != Qt::ApplicationActive)
            return false;
        QWidget* opener = closing->parentWidget()->window();
        if (opener->isVisible())
            opener->activateWindow();
        return false;
    }
};

} // namespace

void ReturnFocusToOpeners(QApplication& app) { app.installEventFilter(new OpenerActivator(&app)); }

} // namespace qdb
