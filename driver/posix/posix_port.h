// What the POSIX platform keeps for the one port it has open: Windows keeps
// the same in its serial driver.
#pragma once

#include "driver/posix/comm_types.h"

namespace qm384::platform {

struct PosixPort {
    int fd;
    COMMTIMEOUTS timeouts;
    int serial_flags; // before low latency was asked for
    bool serial_flags_changed;
    bool exclusive; // TIOCEXCL set, to be cleared before close
};

// The port behind a handle, or null (errno EBADF) for a handle that is not open.
PosixPort *posix_port(HANDLE handle);

} // namespace qm384::platform
