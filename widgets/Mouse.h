// The busy-cursor stack: every pointer change is pushed with the pointer it
// replaced, and a pop undoes the most recent one.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace qdb {

// The MousePointer codes this program uses.
inline constexpr int kDefaultPointer = 0;
inline constexpr int kHourglass = 11;
// A pointer that has no code of its own (a shape set elsewhere); the entry
// keeps the exact cursor so that a pop can put it back.
inline constexpr int kCustomPointer = 99;

// One saved pointer state. A null Parent means the screen (the application's
// override cursor, which wins over every window's own pointer).
class clsCursorMouse {
public:
    QPointer<QWidget> Parent;
    bool isScreen = true;
    int TipoAnterior = kDefaultPointer;
    QCursor CursorAnterior; // meaningful when TipoAnterior is kCustomPointer
};

void PushMousePointer(int kind, QWidget* target = nullptr);
void PushHourglass(QWidget* target = nullptr);
void PopMousePointer();

// The hourglass over the whole screen for as long as the scope lives, popped
// also when the work inside throws.
class HourglassScope {
public:
    HourglassScope() { PushHourglass(); }
    ~HourglassScope() { PopMousePointer(); }
    HourglassScope(const HourglassScope&) = delete;
    HourglassScope& operator=(const HourglassScope&) = delete;
};

// The MousePointer of the screen (target nullptr) or of a widget.
int MousePointer(QWidget* target = nullptr);
void SetMousePointer(int kind, QWidget* target = nullptr);

} // namespace qdb
