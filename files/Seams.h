// Named steps of a run where a test stops it, to act at that very point: kill
// the process inside the key table's replacement, cancel between the listing
// and the keys, hold the source during a call. No clock can aim there: how long
// each step takes depends on the machine and on how fast the program has become.
//
// In the test's own process a hook sees each step. A process started by a test
// stops where its environment says: QDB_SEAMS lists steps ("keytable.row", or
// "keytable.row@3" for the third arrival only), QDB_SEAM_FD names one end of a
// socket pair. At a listed step the process writes the step's name and a line
// feed there and waits for one byte; once the test's end is closed it goes on
// without stopping again. Without either, a step costs one atomic load.
#pragma once

namespace qdb::files {

// Called by the thread that reaches the step, which goes on when it returns.
using SeamHook = void (*)(const char* step);

// For tests; nullptr removes the hook.
void setSeamHook(SeamHook hook) noexcept;

// The product's side: step is a literal such as "keytable.created".
void reachSeam(const char* step) noexcept;

} // namespace qdb::files
