#include "sim/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qm384::sim {

Pty::~Pty() {
    hang_up();
}

bool Pty::open(const termios *line, std::string &error) {
    // The message is built before hang_up, since close may change errno.
    const auto fail = [&](const char *what) {
        error = std::string(what) + ": " + std::strerror(errno);
        hang_up();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0)
        return fail("grantpt");
    if (unlockpt(master_) != 0)
        return fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname_r");
    path_ = name;
    const int flags = fcntl(master_, F_GETFL);
    // Non-blocking, so that a full queue shows up as EAGAIN and the server can wait for it while
    // still noticing a stop.
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    // Line settings asked of the master are the slave's.
    termios t;
    if (line != nullptr) {
        t = *line;
    } else {
        if (tcgetattr(master_, &t) != 0)
            return fail("tcgetattr");
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
    }
    if (!set_line(t))
        return fail("tcsetattr");
    return true;
}

bool Pty::line(termios &t) const {
    return tcgetattr(master_, &t) == 0;
}

bool Pty::set_line(const termios &t) {
    return tcsetattr(master_, TCSANOW, &t) == 0;
}

bool Pty::left() const {
    // No events are asked for: poll reports POLLHUP regardless. After hang_up the descriptor is
    // -1, which poll skips, so the answer is false.
    pollfd p = {master_, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

bool Pty::held() const {
    // A master whose slave was never opened shows no hang-up, as one that a
    // host has open: an open and close of its own tells them apart.
    const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return errno == EBUSY; // a host's exclusive flag
    close(slave);
    return !left();
}

void Pty::hang_up() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

} // namespace qm384::sim
