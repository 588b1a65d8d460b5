// The serial ports of this machine, with what the system tells about each: for qm384 list,
// doctor and the tool's messages. Linux: sysfs, /dev, /proc and /var/lock under a root that
// tests may fake ("" is the real system), and the QM384_COM<n> variables. Windows: the COM
// ports the system lists (root unused).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm384::ports {

struct UsbIdentity {
    std::string vid, pid; // lower-case hex, four digits: "0403"
    std::string manufacturer, product, serial;
};

struct Holder {
    long pid = 0;
    std::string name;
};

struct Port {
    std::string device; // as the system names it: /dev/ttyUSB0; COM3 on Windows
    int com = -1;       // the lowest port number that opens it, -1: none
    std::string stable; // a name that survives a replug (/dev/serial/by-id/...), or ""
    std::optional<UsbIdentity> usb;
    std::vector<Holder> holders; // other processes with it open, by pid
    long lock = 0;               // the live process of its lock file, 0: none
    std::string lock_file;       // /var/lock/LCK..ttyUSB0
    std::string friendly_name;   // what Windows calls it
    // What sysfs tells on Linux, when it knows the device:
    std::string tty;           // ttyUSB0
    std::string dev_number;    // 188:0
    std::string latency_timer; // the file, when the driver has one
};

// Every port, sorted by device path (Windows: by number).
std::vector<Port> list_ports(const std::string &root);

// What the system tells about one device, given as the system names it (device set, and the
// rest found as for list_ports).
Port describe_port(const std::string &root, const std::string &device);

// The name of the device that survives a replug: its /dev/serial/by-id link (the first by name
// when several lead to it), or "" (Windows: the COM port itself).
std::string stable_name(const std::string &root, const std::string &device);

// "1234 (minicom), 99 (screen)"
std::string holders_text(const std::vector<Holder> &holders);

} // namespace qm384::ports
