// Menu items as screen readers name them: without the blanks that some
// captions end in to widen their menu ("&Remover ").
#pragma once

namespace qdb {

// Installs, once, the accessible interface that menu items whose caption
// ends in blanks get instead of Qt's own.
void NameMenuItemsWithoutTrailingBlanks();

} // namespace qdb
