// The programs the suite has started and not yet seen end. A signal that ends the suite ends
// them too: a qm384 serve or an X server left behind would hold the terminals and displays
// that the next run gets.
#pragma once

#include <sys/types.h>

namespace bench {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP; once, before the first child starts.
void end_children_on_signals();
void track_child(pid_t pid);
void untrack_child(pid_t pid);

} // namespace bench
