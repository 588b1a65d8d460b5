#include "bench/support/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace bench {
namespace {

// Reads errno, so call it straight after the failing call.
[[noreturn]] void fail(const char *what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

PtyPair::PtyPair(Slave slave) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name))
        fail("pty setup");
    path_ = name;
    // The name exists only after grantpt and unlockpt succeed; a left slave keeps slave_ at -1.
    if (slave == Slave::held && (slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0)
        fail(name);
    // Line settings asked of the master are the slave's.
    termios t;
    if (tcgetattr(master_, &t) != 0)
        fail("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B115200);
    if (tcsetattr(master_, TCSANOW, &t) != 0)
        fail("tcsetattr");
}

PtyPair::~PtyPair() {
    if (slave_ >= 0)
        close(slave_);
    close(master_);
}

} // namespace bench
