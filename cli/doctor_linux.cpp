// The Linux checks: device node, permission, other holders, ModemManager,
// brltty, the FTDI latency timer; then a test reading.
#include "doctor.h"
#include "holders.h"
#include "tty_ports.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::cli {
namespace fs = std::filesystem;

namespace {

struct Checked {
    PortArgument port;       // how the library reaches it
    std::string device;      // the node under the root
    std::string system_name; // the node as the system names it (for /proc)
    TtyPort tty;             // what sysfs says, when it knows the device
};

bool process_running(const std::string &root, const std::string &name) {
    std::error_code ec;
    for (const fs::directory_entry &p : fs::directory_iterator(root + "/proc", ec)) {
        if (first_line((p.path() / "comm").string()) == name)
            return true;
    }
    return false;
}

bool in_group_now(gid_t gid) {
    if (getegid() == gid)
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int k = 0; k < n; ++k) {
        if (groups[k] == gid)
            return true;
    }
    return false;
}

bool listed_in_group(const group *g) {
    const passwd *me = getpwuid(getuid());
    for (char **m = g->gr_mem; me != nullptr && m != nullptr && *m != nullptr; ++m) {
        if (std::strcmp(*m, me->pw_name) == 0)
            return true;
    }
    return false;
}

Finding permission(const Checked &c) {
    if (access(c.device.c_str(), R_OK | W_OK) == 0)
        return {Finding::ok, "this user may open " + c.device};
    struct stat s;
    stat(c.device.c_str(), &s);
    const group *g = getgrgid(s.st_gid);
    const std::string name = g != nullptr ? g->gr_name : std::to_string(s.st_gid);
    if (g != nullptr && listed_in_group(g) && !in_group_now(s.st_gid))
        return {Finding::fail, "no permission for " + c.device + ": you are in the group " + name +
                                   " but this session is not yet; log out and in again"};
    return {Finding::fail, "no permission for " + c.device + " (group " + name +
                               "); fix: sudo usermod -aG " + name +
                               " $USER, then log out and in again (or grant an ACL: "
                               "sudo setfacl -m u:$USER:rw " +
                               c.device + ")"};
}

Finding modem_manager(const std::string &root, const Checked &c) {
    if (!process_running(root, "ModemManager"))
        return {Finding::ok, "ModemManager is not running"};
    std::ifstream udev(root + "/run/udev/data/c" + c.tty.dev_number);
    for (std::string line; std::getline(udev, line);) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1")
            return {Finding::ok, "ModemManager runs but is told to ignore " + c.device};
    }
    const std::string match = c.tty.vendor_id.empty()
                                  ? "KERNEL==\"" + c.tty.name + "\""
                                  : "ATTRS{idVendor}==\"" + c.tty.vendor_id +
                                        "\", ATTRS{idProduct}==\"" + c.tty.product_id + "\"";
    return {Finding::warn,
            "ModemManager is running and may probe " + c.device + " when it appears; fix: echo '" +
                match +
                ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/"
                "99-qm384.rules && sudo udevadm control --reload (or: sudo systemctl disable "
                "--now ModemManager)"};
}

Finding brltty(const std::string &root) {
    for (const char *path : {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"}) {
        if (access((root + path).c_str(), F_OK) == 0)
            return {Finding::warn,
                    "brltty is installed; it claims some USB serial adapters (CH341, CP210x, "
                    "FTDI) as braille displays; fix, when you use no braille display: sudo apt "
                    "remove brltty"};
    }
    return {Finding::ok, "brltty is not installed"};
}

Finding latency(const Checked &c) {
    const std::string value = first_line(c.tty.latency_timer);
    if (std::atoi(value.c_str()) <= 1)
        return {Finding::ok, "latency_timer of " + c.tty.name + " is " + value + " ms"};
    return {Finding::warn,
            "latency_timer of " + c.tty.name + " is " + value +
                " ms: each reply may wait that "
                "long in the adapter (a 2 ms exchange takes ~" +
                value +
                " ms); qm384 asks for low latency while it holds the port, to keep it at 1: echo 1 "
                "| sudo tee /sys/bus/usb-serial/devices/" +
                c.tty.name + "/latency_timer"};
}

std::vector<Checked> ports_to_check(const DoctorOptions &d, const std::vector<TtyPort> &ttys) {
    std::vector<Checked> checked;
    if (!d.port) {
        for (const TtyPort &t : ttys) {
            PortArgument port;
            port.path = t.device;
            checked.push_back({port, t.device, "/dev/" + t.name, t});
        }
        return checked;
    }
    Checked c;
    c.port = *d.port;
    const std::string variable = "QM384_COM" + std::to_string(d.port->number);
    const char *configured = std::getenv(variable.c_str());
    if (!d.port->path.empty()) {
        c.device = d.root + d.port->path;
        c.system_name = d.port->path;
    } else if (configured != nullptr && configured[0] != '\0') {
        c.device = c.system_name = configured;
    } else if (d.port->number > 0) {
        const std::string k = std::to_string(d.port->number - 1);
        const bool usb = access((d.root + "/dev/ttyUSB" + k).c_str(), F_OK) == 0;
        c.system_name = std::string(usb ? "/dev/ttyUSB" : "/dev/ttyACM") + k;
        c.device = d.root + c.system_name;
    }
    // The library opens what doctor looked at.
    c.port.number = 0;
    c.port.path = c.device;
    for (const TtyPort &t : ttys) {
        if (same_node(t.device, c.device))
            c.tty = t;
    }
    checked.push_back(c);
    return checked;
}

} // namespace

std::vector<Finding> platform_checks(const DoctorOptions &d) {
    std::vector<Finding> findings;
    const std::vector<TtyPort> ttys = tty_ports(d.root);
    const std::vector<Checked> ports = ports_to_check(d, ttys);
    if (ports.empty())
        findings.push_back({Finding::fail, "no USB serial port found (ttyUSB*, ttyACM*): is the "
                                           "converter plugged in? dmesg | tail tells what the "
                                           "kernel saw"});
    findings.push_back(brltty(d.root));
    for (const Checked &c : ports) {
        struct stat s;
        if (c.device.empty() || stat(c.device.c_str(), &s) != 0) {
            std::string here;
            for (const TtyPort &t : ttys)
                here += " " + t.device;
            findings.push_back({Finding::fail, (c.device.empty() ? std::string("COM0") : c.device) +
                                                   " does not exist; ports here:" +
                                                   (here.empty() ? std::string(" none") : here) +
                                                   "; is the adapter plugged in?"});
            continue;
        }
        findings.push_back({Finding::ok, c.device + " exists"});
        const Finding allowed = permission(c);
        findings.push_back(allowed);
        const std::vector<Holder> holders = device_holders(c.system_name, d.root);
        findings.push_back(holders.empty()
                               ? Finding{Finding::ok, "no other process holds " + c.device}
                               : Finding{Finding::fail, c.device + " is held by " +
                                                            holders_text(holders) +
                                                            "; close that program first"});
        findings.push_back(modem_manager(d.root, c));
        if (!c.tty.latency_timer.empty())
            findings.push_back(latency(c));
        if (allowed.level == Finding::ok && holders.empty())
            findings.push_back(test_reading(c.port));
    }
    return findings;
}

} // namespace qm384::cli
