#include "ports/port_list.h"

#include "ports/device_name.h"
#include "ports/device_number.h"
#include "ports/holders.h"
#include "ports/rooted_path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>

namespace qm384::ports {
namespace {

// Plain joining: an absolute link met on the way is still followed by the kernel out of a fake
// root. Where links matter, resolved() is used instead.
std::string rooted(const std::string &root, const std::string &path) {
    return root + path;
}

// The names in a folder under root, sorted.
std::vector<std::string> entries(const std::string &root, const std::string &folder) {
    // A folder that is missing or cannot be read gives no names, the same as an empty one. The
    // sorting makes the first match in the callers' loops predictable, as readdir has no set
    // order.
    std::vector<std::string> names;
    DIR *dir = opendir(rooted(root, folder).c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file gives "", the same as an empty first line; the newline that ends a sysfs value is
// dropped.
std::string first_line(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Tests by opening for reading, so a file this user may not read counts as absent.
bool exists(const std::string &file) {
    std::ifstream in(file);
    return in.good();
}

std::string resolved(const std::string &root, const std::string &path) {
    char out[path_size];
    return resolve(root.c_str(), path.c_str(), out, sizeof out) ? out : "";
}

// ttyUSB<k> and ttyACM<k>: the USB serial ports.
bool usb_serial(const std::string &name) {
    // Both prefixes have six characters, hence the 6: "ttyUSB0" passes, "ttyUSB" has no number and
    // "ttyUSB1a" has more than digits.
    for (const char *prefix : {"ttyUSB", "ttyACM"}) {
        if (name.rfind(prefix, 0) == 0 && name.size() > 6 &&
            name.find_first_not_of("0123456789", 6) == std::string::npos)
            return true;
    }
    return false;
}

// Pads and lowers what sysfs gives: "403" becomes "0403". Text that is no hex number, also that of
// a missing file, becomes "0000". The mask keeps the result to four digits.
std::string hex4(const std::string &text) {
    char out[8];
    std::snprintf(out, sizeof out, "%04lx", std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF);
    return out;
}

// The USB device above the tty: the nearest folder with an idVendor.
std::optional<UsbIdentity> usb_identity(const std::string &root, const std::string &tty) {
    // /sys/class/tty holds links, so the path is resolved first; its parents are then the real
    // device tree. Each round cuts the last part: from .../1-1/1-1:1.0/ttyUSB0 to .../1-1/1-1:1.0
    // to .../1-1, which has the idVendor. The walk ends at "/sys", and does not start when the
    // path did not resolve to one under it.
    for (std::string at = resolved(root, "/sys/class/tty/" + tty + "/device");
         at.rfind("/sys/", 0) == 0; at.erase(at.rfind('/'))) {
        const std::string folder = rooted(root, at);
        if (!exists(folder + "/idVendor"))
            continue;
        return UsbIdentity{hex4(first_line(folder + "/idVendor")),
                           hex4(first_line(folder + "/idProduct")),
                           first_line(folder + "/manufacturer"), first_line(folder + "/product"),
                           first_line(folder + "/serial")};
    }
    return std::nullopt;
}

std::string stable_link(const std::string &root, const DeviceId &device) {
    const std::string folder = "/dev/serial/by-id/";
    // The names come sorted, so the first match is the same on each call. A link that leads
    // nowhere has no identity and is passed over.
    for (const std::string &name : entries(root, folder)) {
        DeviceId id;
        if (device_id(root.c_str(), (folder + name).c_str(), id) && same_device(id, device))
            return folder + name;
    }
    return "";
}

std::vector<Holder> holders_of(const std::string &root, const DeviceId &device) {
    std::vector<Holder> holders;
    // The callback captures nothing, so that it can be passed as a plain function; the vector
    // travels as the context pointer. The name is copied into the Holder at once.
    scan_holders(
        root.c_str(), device,
        [](void *context, long pid, const char *name) {
            static_cast<std::vector<Holder> *>(context)->push_back({pid, name});
            return false;
        },
        &holders);
    std::sort(holders.begin(), holders.end(),
              [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return holders;
}

// What sysfs knows of the tty with this name.
void add_sysfs(const std::string &root, Port &p) {
    const std::string folder = rooted(root, "/sys/class/tty/" + p.tty);
    p.dev_number = first_line(folder + "/dev");
    // The path is stored with the root in front, unlike device and stable, so it can be opened as
    // it is.
    if (exists(folder + "/device/latency_timer"))
        p.latency_timer = folder + "/device/latency_timer";
    p.usb = usb_identity(root, p.tty);
}

// The name under sys/class/tty of the USB serial port that is the same device, else the
// kernel's name of what the path leads to.
std::string sysfs_name(const std::string &root, const std::string &device) {
    DeviceId id;
    const bool known = device_id(root.c_str(), device.c_str(), id);
    // An alias such as a by-id link to /dev/ttyUSB0 gives "ttyUSB0" here. The identity is compared
    // only when the device has one, since id is not filled in otherwise.
    for (const std::string &name : entries(root, "/sys/class/tty")) {
        DeviceId other;
        if (known && usb_serial(name) && device_id(root.c_str(), ("/dev/" + name).c_str(), other) &&
            same_device(id, other))
            return name;
    }
    char tty[path_size];
    return tty_name(root.c_str(), device.c_str(), tty, sizeof tty) ? tty : "";
}

// The tty may be empty when no kernel name was found; the sysfs and lock file steps are then
// skipped, while the number, stable name and holders are still looked up from the device path.
Port describe(const std::string &root, const std::string &device, const std::string &tty) {
    Port p;
    p.device = device;
    p.tty = tty;
    p.com = device_number(root.c_str(), device.c_str());
    if (!p.tty.empty() && exists(rooted(root, "/sys/class/tty/" + p.tty + "/dev")))
        add_sysfs(root, p);
    DeviceId id;
    if (device_id(root.c_str(), device.c_str(), id)) {
        p.stable = stable_link(root, id);
        p.holders = holders_of(root, id);
    }
    char lock[path_size];
    if (!p.tty.empty() && lock_file(p.tty.c_str(), lock, sizeof lock)) {
        // The lock file is named only together with a live owner, so lock and lock_file are set
        // both or neither.
        p.lock = live_lock_owner(root.c_str(), lock);
        if (p.lock != 0)
            p.lock_file = lock;
    }
    return p;
}

// The ports to list: the USB serial ports sysfs has, then each device a variable names that is
// not among them already.
std::vector<Port> listed(const std::string &root) {
    std::vector<Port> found;
    std::vector<std::optional<DeviceId>> ids;
    const auto add = [&](const std::string &device, const std::string &tty) {
        DeviceId id;
        const bool known = device_id(root.c_str(), device.c_str(), id);
        for (std::size_t k = 0; k < found.size(); ++k) {
            if (known && ids[k] ? same_device(id, *ids[k]) : found[k].device == device)
                return;
        }
        found.push_back(describe(root, device, tty.empty() ? sysfs_name(root, device) : tty));
        ids.push_back(known ? std::optional<DeviceId>(id) : std::nullopt);
    };
    for (const std::string &name : entries(root, "/sys/class/tty")) {
        if (usb_serial(name))
            add("/dev/" + name, name);
    }
    for (int n = 0; n <= 255; ++n) {
        // A variable may name a device that is not there (yet): a list shows what exists.
        const char *named = std::getenv(("QM384_COM" + std::to_string(n)).c_str());
        DeviceId id;
        if (named != nullptr && named[0] != '\0' && device_id(root.c_str(), named, id))
            add(named, "");
    }
    std::sort(found.begin(), found.end(),
              [](const Port &a, const Port &b) { return a.device < b.device; });
    return found;
}

} // namespace

Port describe_port(const std::string &root, const std::string &device) {
    return describe(root, device, sysfs_name(root, device));
}

// Needs only the identity and the links, so it skips the holder scan and the lock file that
// describe_port() goes through.
std::string stable_name(const std::string &root, const std::string &device) {
    DeviceId id;
    return device_id(root.c_str(), device.c_str(), id) ? stable_link(root, id) : "";
}

std::vector<Port> list_ports(const std::string &root) {
    return listed(root);
}

} // namespace qm384::ports
