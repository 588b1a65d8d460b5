#include "driver/posix/tty_driver_linux.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qm384::platform {

// Unix98 slaves (majors 136 to 143) or the old BSD kind (major 3). A pty's
// terminal lives as long as the master does, not only until the slave's last
// close as a serial device's does, so an exclusive flag that a killed holder
// left would shut out every later opener until the peer ends. The major number
// is the kernel's fixed mark of the driver, also for a node made outside
// /dev/pts; TIOCGPTN cannot tell, as it answers only on the master and a slave
// refuses it as a serial port does.
bool is_pty_slave(int fd) {
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISCHR(s.st_mode))
        return false;
    const unsigned int m = major(s.st_rdev);
    return m == 3 || (m >= 136 && m <= 143);
}

// USB serial adapters otherwise hold a short reply back for up to 16 ms.
// A port that will not have it is served all the same.
void ask_low_latency(PosixPort &p) {
    serial_struct serial;
    if (ioctl(p.fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    p.serial_flags = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    p.serial_flags_changed = ioctl(p.fd, TIOCSSERIAL, &serial) == 0;
}

void give_back_latency(PosixPort &p) {
    serial_struct serial;
    if (p.serial_flags_changed && ioctl(p.fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags = p.serial_flags;
        ioctl(p.fd, TIOCSSERIAL, &serial);
    }
    p.serial_flags_changed = false;
}

} // namespace qm384::platform
