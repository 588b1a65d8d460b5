// The USB serial ports Linux shows under /sys/class/tty (ttyUSB*, ttyACM*), with
// what sysfs and /dev/serial/by-id tell about each, read under a root.
#pragma once

#include <string>
#include <vector>

namespace qm384::cli {

struct TtyPort {
    std::string name;       // ttyUSB0
    std::string device;     // root + /dev/ttyUSB0
    std::string by_id;      // root + /dev/serial/by-id/..., or ""
    std::string dev_number; // "188:0", from sysfs
    std::string vendor_id, product_id, manufacturer, product, serial;
    std::string driver;
    std::string latency_timer; // the file, when the driver has one
};

std::vector<TtyPort> tty_ports(const std::string &root);

// Whether two paths lead to the same file or device node (std::filesystem's
// equivalent() refuses device nodes).
bool same_node(const std::string &a, const std::string &b);

// The first line of a small file, or "" when it cannot be read.
std::string first_line(const std::string &path);

} // namespace qm384::cli
