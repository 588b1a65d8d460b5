// The platform layer on POSIX: open, line settings and time-outs.
#include "driver/platform.h"
#include "driver/posix/line_settings.h"
#include "driver/posix/posix_port.h"
#include "driver/posix/tty_driver_linux.h"
#include "ports/holders.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qm384::platform {
namespace {

PosixPort port = {-1, {}, 0, false, false};

// A pseudo-terminal has no modem lines and says so with one of these.
bool no_modem_lines(int error) {
    return error == EINVAL || error == ENOTTY;
}

bool set_modem_line(int fd, int line, bool on) {
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    return no_modem_lines(errno);
}

// Closes a device that cannot be the port and fails the open with error.
HANDLE refuse(int fd, int error) {
    close(fd);
    errno = error;
    return INVALID_HANDLE_VALUE;
}

} // namespace

PosixPort *posix_port(HANDLE handle) {
    if (handle != &port || port.fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    return &port;
}

// The arguments are always those of a read-write port without sharing, opened for synchronous
// transfers; the non-blocking descriptor waits in ppoll instead.
HANDLE CreateFileA(const char *name, DWORD, DWORD, void *, DWORD, DWORD, HANDLE) {
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // Only a terminal is a port. Anything else is refused as what it is before
    // holders are looked for: every process has /dev/null open.
    termios line;
    if (tcgetattr(fd, &line) != 0)
        return refuse(fd, errno);
    // flock keeps out every other opener, root too; TIOCEXCL adds the
    // terminal's own guard where it has one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(fd, errno == EWOULDBLOCK ? EBUSY : errno);
    // Windows refuses a port that any other program has open; many terminal
    // programs hold one without flock, so they are looked for as well.
    if (ports::held_by_another_process(fd))
        return refuse(fd, EBUSY);
    const int kept = errno;
    port = {fd, {}, 0, false, !is_pty_slave(fd)};
    if (port.exclusive)
        ioctl(fd, TIOCEXCL);
    errno = kept;
    ask_low_latency(port);
    return &port;
}

BOOL GetCommState(HANDLE handle, DCB *dcb) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    if (tcgetattr(p->fd, &dcb->line.tio) != 0)
        return 0;
    dcb->line.has_modem_lines = ioctl(p->fd, TIOCMGET, &dcb->line.modem_lines) == 0;
    if (!dcb->line.has_modem_lines && !no_modem_lines(errno))
        return 0;
    describe_line(*dcb);
    return 1;
}

BOOL SetCommState(HANDLE handle, DCB *dcb) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    termios tio;
    if (!line_termios(*dcb, tio))
        return 0;
    if (tcsetattr(p->fd, TCSANOW, &tio) != 0)
        return 0;
    if (dcb->fDtrControl != DTR_CONTROL_HANDSHAKE &&
        !set_modem_line(p->fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE))
        return 0;
    if ((dcb->fRtsControl == RTS_CONTROL_ENABLE || dcb->fRtsControl == RTS_CONTROL_DISABLE) &&
        !set_modem_line(p->fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE))
        return 0;
    return 1;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    *timeouts = p->timeouts;
    return 1;
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    p->timeouts = *timeouts;
    return 1;
}

// The terminal's queues are the kernel's own; there is nothing to size.
BOOL SetupComm(HANDLE handle, DWORD, DWORD) {
    return posix_port(handle) != nullptr;
}

// Transfers are synchronous, so there is never one to abort; both queues are
// always cleared, which empties the kernel's.
BOOL PurgeComm(HANDLE handle, DWORD) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    return tcflush(p->fd, TCIOFLUSH) == 0;
}

// close() frees the descriptor even when it reports an error, so the port is
// gone either way and a later open must not find it held.
BOOL CloseHandle(HANDLE handle) {
    PosixPort *p = posix_port(handle);
    if (p == nullptr)
        return 0;
    give_back_latency(*p);
    if (p->exclusive)
        ioctl(p->fd, TIOCNXCL);
    close(p->fd);
    p->fd = -1;
    return 1;
}

// A terminal whose device has gone says EIO and shows a hang-up.
bool device_gone(HANDLE handle) {
    if (errno != EIO || handle != &port || port.fd < 0)
        return false;
    pollfd p = {port.fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

KeepLastError::KeepLastError() : kept(static_cast<unsigned long>(errno)) {}
KeepLastError::~KeepLastError() {
    errno = static_cast<int>(kept);
}

} // namespace qm384::platform
