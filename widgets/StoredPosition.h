// Where a window stood, as the settings keep it for the next start:
// "<name>Left" and "<name>Top" in [Settings] of "Sorvane", in twips.
#pragma once

#include <QPoint>

#include <string>

namespace qdb {

class SettingsStore;

// The stored place in pixels; the corner (0, 0) where none is stored.
QPoint StoredPosition(const SettingsStore& settings, const std::string& name);
void StorePosition(SettingsStore& settings, const std::string& name, QPoint at);

} // namespace qdb
