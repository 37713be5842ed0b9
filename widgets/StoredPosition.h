// Where a window stood, as the settings keep it for the next start:
// "<name>Left" and "<name>Top" in [Settings] of "Sorvane", in twips.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>

namespace qdb {

class SettingsStore;

// The stored place in pixels; the corner (0, 0) where none is stored.
QPoint StoredPosition(const SettingsStore& settings, const std::string& name);
void StorePosition(SettingsStore& settings, const std::string& name, QPoint at);

// A window of size at `at`, moved just far enough to lie within bounds; one
// larger than bounds keeps its top left corner in sight.
QPoint MoveWithin(QPoint at, QSize size, QRect bounds);
// rect shrunk to bounds where larger, then moved within them.
QRect FitWithin(QRect rect, QRect bounds);

// A stored place as a window comes back to it: moved into sight where it
// would be partly out of it (saved on a larger screen or a larger main
// window). While the window stands where it was moved to, closing keeps the
// stored values: a smaller screen for once must not replace them.
class StoredPlace {
public:
    StoredPlace(SettingsStore& settings, std::string name);
    // Where to show a window of size, within bounds.
    QPoint load(QSize size, QRect bounds);
    // Stores at, unless it is still the place load moved the window to.
    void save(QPoint at);

private:
    SettingsStore& settings_;
    std::string name_;
    bool moved_ = false; // load moved the stored place
    QPoint shown_;
};

} // namespace qdb
