// The serial ports of this machine, as qm384 list shows them.
#pragma once

#include <string>
#include <vector>

namespace qm384::cli {

struct PortInfo {
    int com = -1;       // the COM number the library reaches it by, -1: none
    std::string device; // the path to open (Windows: COMn)
    std::string by_id;
    std::string usb_id; // "0403:6001"
    std::string manufacturer, product, serial, friendly_name;
    std::string holders; // "1234 (minicom)", where this user may see them
};

// Linux: sysfs, /dev and /proc under root, and the QM384_COM<n> variables.
// Windows: the COM ports the system lists, root unused.
std::vector<PortInfo> list_ports(const std::string &root);

} // namespace qm384::cli
