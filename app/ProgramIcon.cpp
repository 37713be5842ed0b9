/*
 * Looks the icon up in the theme, with the embedded SVG as fallback.
 */
#include "app/ProgramIcon.h"

namespace qdb {

QIcon ProgramIcon() {
    return QIcon::fromTheme(QStringLiteral("quibel-dbutils"),
                            QIcon(QStringLiteral(":/icons/quibel-dbutils.svg")));
}

} // namespace qdb
