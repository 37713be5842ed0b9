/*
 * Converts a window's corner between pixels and the twips kept in the settings, and brings a
 * restored window into sight. A StoredPlace expects load before save: load records where it put
 * the window and whether that differs from the stored place, and save compares the closing
 * position with it.
 */
#include "widgets/StoredPosition.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "widgets/Twips.h"

#include <algorithm>
#include <utility>

namespace qdb {

namespace {

constexpr char kApp[] = "Sorvane";
constexpr char kSection[] = "Settings";

} // namespace

QPoint StoredPosition(const SettingsStore& settings, const std::string& name) {
    const double left = ReadNumber(settings.GetSetting(kApp, kSection, name + "Left", "0"));
    const double top = ReadNumber(settings.GetSetting(kApp, kSection, name + "Top", "0"));
    return {TwipsToPixelsX(left), TwipsToPixelsY(top)};
}

void StorePosition(SettingsStore& settings, const std::string& name, QPoint at) {
    settings.SaveSetting(kApp, kSection, name + "Left", NumberText(PixelsToTwipsX(at.x())));
    settings.SaveSetting(kApp, kSection, name + "Top", NumberText(PixelsToTwipsY(at.y())));
}

QPoint MoveWithin(QPoint at, QSize size, QRect bounds) {
    // The far edge first, so that the near one wins for a window too large.
    auto within = [](int position, int length, int start, int room) {
        // With a room of 1920 from 0, a window 400 long at 1900 goes to 1520; one 2000 long would
        // go to -80, and max brings it back to 0.
        return std::max(start, std::min(position, start + room - length));
    };
    return {within(at.x(), size.width(), bounds.left(), bounds.width()),
            within(at.y(), size.height(), bounds.top(), bounds.height())};
}

QRect FitWithin(QRect rect, QRect bounds) {
    const QSize size = rect.size().boundedTo(bounds.size());
    return {MoveWithin(rect.topLeft(), size, bounds), size};
}

StoredPlace::StoredPlace(SettingsStore& settings, std::string name)
    : settings_(settings), name_(std::move(name)) {}

QPoint StoredPlace::load(QSize size, QRect bounds) {
    const QPoint stored = StoredPosition(settings_, name_);
    // Empty bounds leave nothing to fit into, so the stored place is used as it is.
    shown_ = bounds.isEmpty() ? stored : MoveWithin(stored, size, bounds);
    moved_ = shown_ != stored;
    return shown_;
}

void StoredPlace::save(QPoint at) {
    if (moved_ && at == shown_)
        return;
    StorePosition(settings_, name_, at);
}

} // namespace qdb
