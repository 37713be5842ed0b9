// The forms are laid out for a narrower font than this platform's standard
// one: a caption that would be cut gets a smaller font instead.
#pragma once

class QLabel;
class QString;
class QWidget;

namespace qdb {

// Shrinks, half a point at a time (down to 6 pt), the font of every label and
// check box of form whose text does not fit the width the layout gives it.
void ShrinkCaptionsToFit(QWidget* form);

// Shows text on label within width pixels: a text too long ends in "…" after
// its last whole word, and the tooltip holds it whole.
void SetTextWithin(QLabel* label, const QString& text, int width);

} // namespace qdb
