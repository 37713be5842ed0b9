// The busy-cursor stack. The screen's pointer is the application-wide override
// cursor; a widget's pointer is its own cursor.
#include "widgets/Mouse.h"

#include <QApplication>

#include <array>
#include <utility>
#include <vector>

namespace qdb {

namespace {

// MousePointer codes and the Qt shapes that show them.
constexpr std::array<std::pair<int, Qt::CursorShape>, 14> kShapes{{
    {1, Qt::ArrowCursor},
    {2, Qt::CrossCursor},
    {3, Qt::IBeamCursor},
    {5, Qt::SizeAllCursor},
    {6, Qt::SizeBDiagCursor},
    {7, Qt::SizeVerCursor},
    {8, Qt::SizeFDiagCursor},
    {9, Qt::SizeHorCursor},
    {10, Qt::UpArrowCursor},
    {11, Qt::WaitCursor},
    {12, Qt::ForbiddenCursor},
    {13, Qt::BusyCursor},
    {14, Qt::WhatsThisCursor},
    {15, Qt::SizeAllCursor},
}};

Qt::CursorShape ShapeOf(int kind) {
    for (const auto& [code, shape] : kShapes)
        if (code == kind)
            return shape;
    return Qt::ArrowCursor;
}

int KindOf(const QCursor& cursor) {
    for (const auto& [code, shape] : kShapes)
        if (shape == cursor.shape())
            return code;
    return kCustomPointer;
}

std::vector<clsCursorMouse>& CursorStack() {
    static std::vector<clsCursorMouse> stack;
    return stack;
}

void SetScreenCursor(const QCursor* cursor) {
    // The screen has one pointer, not Qt's stack of override cursors.
    if (!cursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(*cursor);
    } else {
        QApplication::setOverrideCursor(*cursor);
    }
}

void SetWidgetCursor(QWidget* widget, const QCursor* cursor) {
    if (cursor)
        widget->setCursor(*cursor);
    else
        widget->unsetCursor();
}

void Restore(const clsCursorMouse& entry) {
    QCursor cursor = entry.TipoAnterior == kCustomPointer ? entry.CursorAnterior
                                                          : QCursor(ShapeOf(entry.TipoAnterior));
    const QCursor* wanted = entry.TipoAnterior == kDefaultPointer ? nullptr : &cursor;
    if (entry.isScreen)
        SetScreenCursor(wanted);
    else if (entry.Parent) // a window closed meanwhile has no pointer to restore
        SetWidgetCursor(entry.Parent, wanted);
}

} // namespace

int MousePointer(QWidget* target) {
    if (!target) {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? KindOf(*cursor) : kDefaultPointer;
    }
    // A window whose cursor was unset keeps the arrow as its own: that is its default.
    const bool own = target->testAttribute(Qt::WA_SetCursor) &&
                     !(target->isWindow() && target->cursor().shape() == Qt::ArrowCursor);
    return own ? KindOf(target->cursor()) : kDefaultPointer;
}

void SetMousePointer(int kind, QWidget* target) {
    QCursor cursor(ShapeOf(kind));
    const QCursor* wanted = kind == kDefaultPointer ? nullptr : &cursor;
    if (target)
        SetWidgetCursor(target, wanted);
    else
        SetScreenCursor(wanted);
}

void PushMousePointer(int kind, QWidget* target) {
    clsCursorMouse entry;
    entry.Parent = target;
    entry.isScreen = target == nullptr;
    entry.TipoAnterior = MousePointer(target);
    if (entry.TipoAnterior == kCustomPointer)
        entry.CursorAnterior = target ? target->cursor() : *QApplication::overrideCursor();
    SetMousePointer(kind, target);
    CursorStack().push_back(entry);
}

void PushHourglass(QWidget* target) { PushMousePointer(kHourglass, target); }

void PopMousePointer() {
    auto& stack = CursorStack();
    if (stack.empty())
        return;
    Restore(stack.back());
    stack.pop_back();
}

} // namespace qdb
