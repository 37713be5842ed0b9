/*
 * Builds a callable that queues each call on window's event loop, even from its own thread.
 */
#include "widgets/PostToWindow.h"

#include <QMetaObject>

namespace qdb {

std::function<void(std::function<void()>)> PostToWindow(QObject* window) {
    return [window](std::function<void()> call) {
        QMetaObject::invokeMethod(window, std::move(call), Qt::QueuedConnection);
    };
}

} // namespace qdb
