// How work done away from a window's thread hands a call back to it: queued
// on the window's thread; a call still queued when the window goes is dropped.
#pragma once

#include <QObject>

#include <functional>

namespace qdb {

std::function<void(std::function<void()>)> PostToWindow(QObject* window);

} // namespace qdb
