// Fixed-size MDI child windows whose content is a QDialog, so that default
// (Enter) and cancel (Esc) buttons work inside the MDI area.
#pragma once

#include <QRect>
#include <QSize>

class QDialog;
class QMdiArea;
class QMdiSubWindow;

namespace qdb {

// Puts content into a new sub-window of area: title bar and close box, no
// minimise or maximise, not resizable, client area of clientSize pixels.
// Closing the sub-window closes (and deletes) the content; the content's
// finished() closes the sub-window.
QMdiSubWindow* AddFixedChild(QMdiArea* area, QDialog* content, QSize clientSize);

// The room the child has in its main window's workspace (empty outside one).
QRect ChildBounds(const QMdiSubWindow* sub);

} // namespace qdb
