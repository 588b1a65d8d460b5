/*
 * Walks /sys/class/tty under a root and builds one TtyPort for each USB serial entry, joining the
 * tty's own sysfs directory, the USB device directory above it and the /dev/serial/by-id links. An
 * attribute that is missing leaves its field empty and does not end the scan. The result is sorted
 * by name, because directory order is unspecified.
 */
#include "tty_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace qm384::cli {
namespace fs = std::filesystem;

namespace {

// rfind starting at position 0 can match only at the very beginning, so this is a prefix test.
bool is_usb_serial(const std::string &name) {
    return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
}

// The USB device above the interface: the nearest directory with an idVendor.
fs::path usb_device(const fs::path &port_device) {
    std::error_code ec;
    // canonical() resolves the sysfs links first; without it parent_path() would climb the link's
    // spelling and not the real device tree. The climb ends at "/", which has no relative part.
    for (fs::path p = fs::canonical(port_device, ec); !ec && p.has_relative_path();
         p = p.parent_path()) {
        if (fs::exists(p / "idVendor", ec))
            return p;
    }
    return {};
}

std::string by_id_link(const std::string &root, const std::string &name) {
    std::error_code ec;
    for (const fs::directory_entry &link : fs::directory_iterator(root + "/dev/serial/by-id", ec)) {
        std::error_code link_ec;
        // Only the file name of the link's target is compared, so a relative target such as
        // ../../ttyUSB0 matches under any root.
        if (fs::read_symlink(link.path(), link_ec).filename() == name && !link_ec)
            return link.path().string();
    }
    return "";
}

} // namespace

bool same_node(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // stat follows links, so a by-id link equals the node it leads to. A path that cannot be read
    // equals nothing, not even itself.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<TtyPort> tty_ports(const std::string &root) {
    std::vector<TtyPort> ports;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(root + "/sys/class/tty", ec)) {
        TtyPort p;
        p.name = e.path().filename().string();
        if (!is_usb_serial(p.name))
            continue;
        p.device = root + "/dev/" + p.name;
        p.by_id = by_id_link(root, p.name);
        p.dev_number = first_line((e.path() / "dev").string());
        const fs::path device = e.path() / "device";
        std::error_code link_ec;
        // The driver is a link whose target ends in the driver's name; an unreadable link gives
        // "".
        p.driver = fs::read_symlink(device / "driver", link_ec).filename().string();
        if (fs::exists(device / "latency_timer", link_ec))
            p.latency_timer = (device / "latency_timer").string();
        const fs::path usb = usb_device(device);
        if (!usb.empty()) {
            p.vendor_id = first_line((usb / "idVendor").string());
            p.product_id = first_line((usb / "idProduct").string());
            p.manufacturer = first_line((usb / "manufacturer").string());
            p.product = first_line((usb / "product").string());
            p.serial = first_line((usb / "serial").string());
        }
        ports.push_back(p);
    }
    // Text order: ttyUSB10 comes before ttyUSB2.
    std::sort(ports.begin(), ports.end(),
              [](const TtyPort &a, const TtyPort &b) { return a.name < b.name; });
    return ports;
}

} // namespace qm384::cli
