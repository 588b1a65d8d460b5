// Ports outside Windows: a COM number resolves as the library resolves it
// (QM384_COM<n>, then /dev/ttyUSB<n-1>, then /dev/ttyACM<n-1>); a path goes
// through QM384_COM0.
#include "existing_ports.h"
#include "holders.h"
#include "port_number.h"
#include "stable_device.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::cli {
namespace fs = std::filesystem;

namespace {

std::string variable_for(std::uint8_t number) {
    return "QM384_COM" + std::to_string(number);
}

// Tests only that the path exists; it says nothing about permission to open it.
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// The group that the permission message tells the user to join. When the device cannot be examined
// the answer is "dialout"; a group id without a name is given as its number.
std::string group_of(const std::string &device) {
    struct stat s;
    if (stat(device.c_str(), &s) != 0)
        return "dialout";
    const group *g = getgrgid(s.st_gid);
    return g != nullptr ? g->gr_name : std::to_string(s.st_gid);
}

} // namespace

const char *port_forms() {
    return "a COM number 0 to 255, or a device path such as /dev/serial/by-id/...";
}

std::optional<PortArgument> parse_port(const std::string &text) {
    if (std::optional<PortArgument> numbered = parse_port_number(text))
        return numbered;
    // Text made only of digits that is no valid number, such as "256", must not pass as a path.
    if (text.empty() || text.find_first_not_of("0123456789") == std::string::npos)
        return std::nullopt;
    PortArgument port;
    port.path = text;
    return port;
}

// A port given by path keeps number 0, so opening number 0 reaches the path through this variable.
// A port given by number leaves the environment alone.
void bind_port(const PortArgument &port) {
    if (!port.path.empty())
        setenv(variable_for(0).c_str(), port.path.c_str(), 1);
}

std::string port_device(const PortArgument &port) {
    if (!port.path.empty())
        return port.path;
    const char *configured = std::getenv(variable_for(port.number).c_str());
    // A variable set to nothing counts as not set, and the search goes on.
    if (configured != nullptr && configured[0] != '\0')
        return configured;
    // Device names count from 0 and COM numbers from 1, so COM0 has no default device; without
    // this return the name would end in -1.
    if (port.number == 0)
        return "";
    const std::string usb = "/dev/ttyUSB" + std::to_string(port.number - 1);
    // COM3 tries /dev/ttyUSB2 first. The ttyACM name is returned without a look, so the result may
    // name a device that does not exist.
    return exists(usb) ? usb : "/dev/ttyACM" + std::to_string(port.number - 1);
}

std::string port_label(const PortArgument &port) {
    const std::string com = "COM" + std::to_string(port.number);
    if (!port.path.empty())
        return port.path;
    const std::string device = port_device(port);
    return device.empty() ? com : device + " (" + com + ")";
}

// Reads errno as it stands, so call it straight after the failed open, before another call can
// change it.
std::error_code last_open_error() {
    return std::error_code(errno, std::generic_category());
}

std::string open_failure_text(const PortArgument &port, std::error_code error) {
    const std::string device = port_device(port);
    const std::string what = "cannot open " + port_label(port) + ": ";
    // An empty device comes only from COM0 with neither a path nor a variable, so the error value
    // is not looked at.
    if (device.empty())
        return what + "COM0 names no device; give -p PATH or a COM number 1 to 255";
    switch (error.value()) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return what + "no such device (" + existing_ports() + "; see qm384 list)";
    case EACCES:
    case EPERM:
        return what + "permission denied; join the group that owns it: sudo usermod -aG " +
               group_of(device) + " $USER, then log in again";
    case EBUSY: {
        // Looked up when the message is made, so a holder that has let go since the open failed is
        // not named.
        const std::string holders = holders_text(device_holders(device, ""));
        return what + "busy, " +
               (holders.empty() ? "held by another program (not one this user may see)"
                                : "held by " + holders) +
               "; close that program first";
    }
    case ENOTTY:
    case EINVAL:
    case EIO:
        return what + "not a serial port that takes 115200 8N1 (" + error.message() + ")";
    default:
        return what + error.message();
    }
}

// Finds the link in the directory that leads to the same real file as the device; empty when the
// device is missing or no link matches.
std::string stable_device_path(const std::string &device, const std::string &by_id_dir) {
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    if (ec)
        return "";
    // A directory that cannot be opened sets ec and gives an empty range, so the result is empty,
    // not an exception.
    for (const fs::directory_entry &link : fs::directory_iterator(by_id_dir, ec)) {
        std::error_code link_ec;
        // Both sides are fully resolved, so a device that is itself given as a link still matches.
        // A dangling link sets link_ec and is passed over. The link's own path is returned, not
        // its target, because the target's name can change on a replug.
        if (fs::canonical(link.path(), link_ec) == real && !link_ec)
            return link.path().string();
    }
    return "";
}

// Call it after bind_port(): for a path both write the variable of COM0, and the link has to be
// the value that stays. It changes the environment, so no other thread may be reading that
// meanwhile.
void pin_stable_device(const PortArgument &port) {
    const std::string stable = stable_device_path(port_device(port), "/dev/serial/by-id");
    if (!stable.empty())
        setenv(variable_for(port.number).c_str(), stable.c_str(), 1);
}

} // namespace qm384::cli
