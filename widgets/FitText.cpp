/*
 * Lowers the font of labels and check boxes whose size hint exceeds their actual width, so the
 * form must be laid out first.
 */
#include "widgets/FitText.h"

#include <QCheckBox>
#include <QLabel>

namespace qdb {

namespace {

constexpr double kSmallestPointSize = 6.0;

void shrinkToFit(QWidget* widget) {
    QFont font = widget->font();
    // From 9 pt, at most six steps reach the limit.
    while (widget->sizeHint().width() > widget->width() && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        widget->setFont(font);
    }
}

} // namespace

void ShrinkCaptionsToFit(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>())
        if (!label->wordWrap())
            shrinkToFit(label);
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
        shrinkToFit(box);
}

} // namespace qdb
