// Who holds a terminal: other processes with it open (as far as /proc lets this process see:
// its own user's processes, or all of them for root) and the process of a live UUCP lock file.
// The library refuses a port that either holds; the tool names them. Allocates nothing.
#pragma once

#include "ports/rooted_path.h"

#include <cstddef>

namespace qm384::ports {

// Called with each holder found; returns true to stop looking.
using HolderFound = bool (*)(void *context, long pid, const char *name);

// Calls found for each process other than this one that has an entry of /proc/<pid>/fd leading
// to the device, with the first line of its comm; true when found stopped the scan.
bool scan_holders(const char *root, const DeviceId &device, HolderFound found, void *context);

// The kernel's name of the terminal a device path leads to: the last part of its resolved path
// (ttyUSB0; 3 for /dev/pts/3). False when it leads nowhere or the name does not fit.
bool tty_name(const char *root, const char *device, char *out, std::size_t size);

// The lock file serial programs make for a terminal: /var/lock/LCK..<tty name>.
bool lock_file(const char *tty, char *out, std::size_t size);

// The process id written in the lock file (ten ASCII digits, HDB style, or a binary int) when
// that process lives and is not this one, else 0.
long live_lock_owner(const char *root, const char *lock_path);

// Whether a process other than this one holds the terminal behind fd, by descriptor or by a
// live lock file, on the real system. Keeps errno.
bool held_by_another_process(int fd);

} // namespace qm384::ports
