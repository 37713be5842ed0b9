// The threads work is left to end on by itself (the rebuild run the window
// gave up on, a driver's cancel that may wait, a window's wait on a key
// server: OffWindowThread). They are owned here, joined once
// ended, and counted so that the program can let them finish before its
// libraries are torn down at exit, or leave without tearing anything down
// while one is still inside a driver.
#pragma once

#include <chrono>
#include <functional>

namespace qdb::RunThreads {

// Runs what on a thread of its own, counted until what and all it held are gone.
void Start(std::function<void()> what);
// Waits, at most limit, until every counted thread has ended; false if one has not.
bool WaitForAll(std::chrono::milliseconds limit);

} // namespace qdb::RunThreads
