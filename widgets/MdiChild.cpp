// Fixed-size MDI children whose content is a QDialog.
#include "widgets/MdiChild.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace qdb {

QRect ChildBounds(const QMdiSubWindow* sub) {
    const QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    return area ? area->viewport()->rect() : QRect();
}

QMdiSubWindow* AddFixedChild(QMdiArea* area, QDialog* content, QSize clientSize) {
    // The close box follows WindowSystemMenuHint; no minimise or maximise buttons.
    const Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::MSWindowsFixedSizeDialogHint;
    auto* sub = new QMdiSubWindow(nullptr, flags);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Absolute layouts have no size hint: fix the client size, or cascade and
    // tile would shrink or stretch the child.
    content->setFixedSize(clientSize);
    sub->setWidget(content);
    sub->setWindowTitle(content->windowTitle());
    area->addSubWindow(sub, flags);
    sub->setFixedSize(sub->sizeHint());
    QObject::connect(content, &QDialog::finished, sub, &QMdiSubWindow::close);
    return sub;
}

} // namespace qdb
