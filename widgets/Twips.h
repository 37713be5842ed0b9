// Positions and sizes are kept in twips; the screen's logical DPI converts them.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qdb {

int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
long long PixelsToTwipsX(int pixels);
long long PixelsToTwipsY(int pixels);
QRect TwipsRect(double left, double top, double width, double height);
QSize TwipsSize(double width, double height);

} // namespace qdb
