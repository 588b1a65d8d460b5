// The platform layer on POSIX: open, line settings and time-outs.
#include "holders.h"
#include "line_settings.h"
#include "platform.h"
#include "posix_port.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qm384::platform {
namespace {

PosixPort port = {-1, {}, 0, false};

// A pseudo-terminal has no modem lines and says so with one of these.
bool no_modem_lines(int error) {
    return error == EINVAL || error == ENOTTY;
}

bool set_modem_line(int fd, int line, bool on) {
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    return no_modem_lines(errno);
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
    // flock keeps out every other opener, root too; TIOCEXCL adds the
    // terminal's own guard where it has one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        errno = error;
        return INVALID_HANDLE_VALUE;
    }
    // Windows refuses a port that any other program has open; many terminal
    // programs hold one without flock, so they are looked for as well.
    if (ports::held_by_another_process(fd)) {
        close(fd);
        errno = EBUSY;
        return INVALID_HANDLE_VALUE;
    }
    const int kept = errno;
    ioctl(fd, TIOCEXCL);
    errno = kept;
    port = {fd, {}, 0, false};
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
