/*
 * Fits text into fixed widths, either by cutting a label's text and keeping the whole in its
 * tooltip, or by making the font of captions smaller.
 */
#include "widgets/FitText.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace qdb {

namespace {

constexpr double kSmallestPointSize = 6.0;

void shrinkToFit(QWidget* widget) {
    QFont font = widget->font();
    // Steps down by half a point until the hint fits or the size is 6 or less. A font set in
    // pixels reports -1 and is left alone.
    while (widget->sizeHint().width() > widget->width() && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        widget->setFont(font);
    }
}

} // namespace

void SetTextWithin(QLabel* label, const QString& text, int width) {
    const QFontMetrics metrics(label->font());
    QString shown = text;
    if (metrics.horizontalAdvance(text) > width) {
        const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
        const QString kept = elided.left(elided.size() - 1); // without its "…"
        const qsizetype lastBlank = kept.lastIndexOf(QLatin1Char(' '));
        // Cuts at a word end only if that keeps over half: of 20 characters, a last blank at 15 is
        // used, one at 8 is not.
        shown = (lastBlank > kept.size() / 2 ? kept.left(lastBlank) : kept) + QChar(0x2026);
    }
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
    label->adjustSize();
}

void ShrinkCaptionsToFit(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>())
        if (!label->wordWrap())
            shrinkToFit(label);
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
        shrinkToFit(box);
}

} // namespace qdb
