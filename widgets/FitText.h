// The forms are laid out for a narrower font than this platform's standard
// one: a caption that would be cut gets a smaller font instead.
#pragma once

class QWidget;

namespace qdb {

// Shrinks, half a point at a time (down to 6 pt), the font of every label and
// check box of form whose text does not fit the width the layout gives it.
void ShrinkCaptionsToFit(QWidget* form);

} // namespace qdb
