// The messages outside Windows name the device, its group, and who holds it.
#include "acquisition/existing_ports.h"
#include "acquisition/port_messages.h"
#include "ports/port_list.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace qm384::acquisition {
namespace {

std::string group_of(const std::string &device) {
    struct stat s;
    if (stat(device.c_str(), &s) != 0)
        return "dialout";
    const group *g = getgrgid(s.st_gid);
    return g != nullptr ? g->gr_name : std::to_string(s.st_gid);
}

// Who holds the device, as far as this user may see: its processes, else a live lock file.
std::string held_by(const std::string &device) {
    const ports::Port p = ports::describe_port("", device);
    if (!p.holders.empty())
        return "held by " + ports::holders_text(p.holders);
    if (p.lock != 0)
        return "held by the lock file " + p.lock_file + " of process " + std::to_string(p.lock);
    return "held by another program (not one this user may see)";
}

} // namespace

std::error_code open_error_code(int value) {
    return std::error_code(value, std::generic_category());
}

std::error_code last_open_error() {
    return open_error_code(errno);
}

std::string open_failure_text(const PortArgument &port, std::error_code error) {
    const std::string device = port_device(port);
    const std::string what = "cannot open " + port_label(port) + ": ";
    if (device.empty())
        return what + "COM0 names no device; give -p PATH or a COM number 1 to 255";
    // Not the system's: a service read through says what it is.
    if (error.category() != std::generic_category())
        return what + error.message();
    switch (error.value()) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return what + "no such device (" + existing_ports(device) + "; see qm384 list)";
    case EACCES:
    case EPERM:
        return what + "permission denied; join the group that owns it: sudo usermod -aG " +
               group_of(device) + " $USER, then log in again";
    case EBUSY:
        return what + "busy, " + held_by(device) + "; close that program first";
    case ENOTTY:
    case EINVAL:
    case EIO:
        return what + "not a serial port that takes 115200 8N1 (" + error.message() + ")";
    default:
        return what + error.message();
    }
}

} // namespace qm384::acquisition
