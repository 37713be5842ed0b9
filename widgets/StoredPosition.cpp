/*
 * Turns a window's corner into twips stored as text and back into pixels, with both directions
 * building the same keys from the name.
 */
#include "widgets/StoredPosition.h"

#include "core/Geral.h"
#include "core/SettingsStore.h"
#include "widgets/Twips.h"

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
    // At 96 DPI, x = 100 is saved as 1500 twips; read back at 120 DPI it gives 125 pixels.
    settings.SaveSetting(kApp, kSection, name + "Left", NumberText(PixelsToTwipsX(at.x())));
    settings.SaveSetting(kApp, kSection, name + "Top", NumberText(PixelsToTwipsY(at.y())));
}

} // namespace qdb
