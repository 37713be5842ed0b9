// Twips and pixels through the primary screen's logical DPI (1440 twips an inch).
#include "widgets/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qdb {

namespace {

constexpr double kTwipsPerInch = 1440.0;

double DpiX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double DpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

int ToPixels(double twips, double dpi) {
    double pixels = std::round(twips * dpi / kTwipsPerInch);
    // Stored numbers come from people too: keep absurd ones on the display.
    return static_cast<int>(std::clamp(pixels, -32767.0, 32767.0)); // X11 coordinates are 16-bit
}

} // namespace

int TwipsToPixelsX(double twips) { return ToPixels(twips, DpiX()); }
int TwipsToPixelsY(double twips) { return ToPixels(twips, DpiY()); }

long long PixelsToTwipsX(int pixels) { return std::llround(pixels * kTwipsPerInch / DpiX()); }
long long PixelsToTwipsY(int pixels) { return std::llround(pixels * kTwipsPerInch / DpiY()); }

QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                 TwipsToPixelsY(height));
}

QSize TwipsSize(double width, double height) {
    return QSize(TwipsToPixelsX(width), TwipsToPixelsY(height));
}

} // namespace qdb
