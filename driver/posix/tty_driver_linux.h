// What only Linux's terminal drivers tell: which kind of terminal a descriptor
// is, and the low-latency flag of a USB serial adapter.
#pragma once

#include "driver/posix/posix_port.h"

namespace qm384::platform {

// Whether fd is the slave side of a pseudo-terminal.
bool is_pty_slave(int fd);

// Asks the port's driver not to hold short replies back, and remembers what it had.
void ask_low_latency(PosixPort &p);
// Hands back the flag that ask_low_latency found.
void give_back_latency(PosixPort &p);

} // namespace qm384::platform
