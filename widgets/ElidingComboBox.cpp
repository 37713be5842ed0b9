/*
 * Paints a combo box whose label is shortened to fit, and offers the whole text as a tooltip only
 * while it does not fit. Painting and tooltip share fieldWidth(), so they agree on what fits. The
 * tooltip is worked out again when the text or the size changes.
 */
#include "widgets/ElidingComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace qdb {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentTextChanged, this, &ElidingComboBox::updateToolTip);
}

void ElidingComboBox::addNamedItem(const QString& text) {
    addItem(text);
    setItemData(count() - 1, text, Qt::ToolTipRole);
}

int ElidingComboBox::fieldWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label one pixel in from each side of the field.
    return style()
               ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
               .width() -
           2;
}

void ElidingComboBox::updateToolTip() {
    const QString text = currentText();
    // An empty string removes the tooltip left by an earlier, longer text.
    setToolTip(fontMetrics().horizontalAdvance(text) > fieldWidth() ? text : QString());
}

// As QComboBox paints itself, with the label elided to its field.
void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the style option's copy is shortened; currentText() stays whole for callers and for the
    // tooltip.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, fieldWidth());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    updateToolTip();
}

} // namespace qdb
