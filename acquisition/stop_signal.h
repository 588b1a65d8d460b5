// The stop flag of a command: set by Ctrl-C or SIGTERM (Windows: Ctrl-C,
// Ctrl-Break, closing the console). A second Ctrl-C ends the program at once.
#pragma once

#include <atomic>

namespace qm384::acquisition {

// Installs the handlers on the first call; the same flag every time.
std::atomic<bool> &stop_on_signals();

// Ctrl-C and SIGTERM leave this process running: for a worker, which its parent stops, also
// when the signal reached the whole group.
void ignore_stop_signals();

} // namespace qm384::acquisition
