// Other programs that already use a terminal without locking it against us.
#pragma once

namespace qm384::platform {

// Whether another process has the terminal behind fd open (as far as /proc
// lets this process see: its own user's processes, or all of them for root)
// or holds a live UUCP lock file /var/lock/LCK..<name> for it. This
// process's own descriptors and locks do not count. Allocates nothing.
bool held_by_another_process(int fd);

} // namespace qm384::platform
