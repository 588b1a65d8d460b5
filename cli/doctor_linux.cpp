// The Linux checks: device node, permission, other holders, ModemManager,
// brltty, the FTDI latency timer; then a test reading.
#include "cli/doctor.h"
#include "cli/reading_source.h"
#include "ports/device_name.h"
#include "ports/port_list.h"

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
    acquisition::PortArgument port; // how the library reaches it
    std::string device;             // the node under the root
    ports::Port tty;                // what the system says of it
};

// A file that is missing or cannot be read gives an empty string.
std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Compares the name with the comm file of each entry in /proc. Linux cuts comm to 15 characters,
// so a longer name would not match. If /proc cannot be opened, the loop has nothing to visit and
// the answer is false.
bool process_running(const std::string &root, const std::string &name) {
    std::error_code ec;
    for (const fs::directory_entry &p : fs::directory_iterator(root + "/proc", ec)) {
        if (first_line((p.path() / "comm").string()) == name)
            return true;
    }
    return false;
}

// Asks about the credentials this process already has, while listed_in_group reads the group
// database. The two differ after a usermod until the next login.
bool in_group_now(gid_t gid) {
    // Tested separately because getgroups need not include the effective group.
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

// The member list usually leaves out users who have the group as their primary one; in_group_now
// sees those through the process's own groups.
bool listed_in_group(const group *g) {
    const passwd *me = getpwuid(getuid());
    for (char **m = g->gr_mem; me != nullptr && m != nullptr && *m != nullptr; ++m) {
        if (std::strcmp(*m, me->pw_name) == 0)
            return true;
    }
    return false;
}

// Expects an existing node; platform_checks looks for it first. The outcome is ok, a new login
// needed, or membership needed.
Finding permission(const Checked &c) {
    // access lets the kernel decide, so an ACL that grants the user read and write counts as well
    // as the mode bits.
    if (access(c.device.c_str(), R_OK | W_OK) == 0)
        return {Finding::ok, "this user may open " + c.device};
    struct stat s;
    stat(c.device.c_str(), &s);
    const group *g = getgrgid(s.st_gid);
    // A group without an entry in the database is shown by its number.
    const std::string name = g != nullptr ? g->gr_name : std::to_string(s.st_gid);
    // Here the membership is already recorded, so another usermod would change nothing and only a
    // new login is advised.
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
    // udev keeps the properties of a character device in a file named c plus major:minor, so 188:0
    // gives c188:0. If the file is missing, no line is read and the warning below follows.
    std::ifstream udev(root + "/run/udev/data/c" + c.tty.dev_number);
    for (std::string line; std::getline(udev, line);) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1")
            return {Finding::ok, "ModemManager runs but is told to ignore " + c.device};
    }
    // A USB adapter is matched by vendor and product id, so the rule still applies when its tty
    // number changes; it also covers other adapters with the same ids. Other ports are matched by
    // kernel name, such as ttyS0.
    const std::string match = !c.tty.usb ? "KERNEL==\"" + c.tty.tty + "\""
                                         : "ATTRS{idVendor}==\"" + c.tty.usb->vid +
                                               "\", ATTRS{idProduct}==\"" + c.tty.usb->pid + "\"";
    return {Finding::warn,
            "ModemManager is running and may probe " + c.device + " when it appears; fix: echo '" +
                match +
                ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/"
                "99-qm384.rules && sudo udevadm control --reload (or: sudo systemctl disable "
                "--now ModemManager)"};
}

// Looks for the installed program, not a running process, and stops at the first path found. The
// result concerns the machine, so it is reported once and not for each port.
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

// Called only when the port has a latency_timer file. A value of 16 gives a warning that a 2 ms
// exchange takes about 16 ms; 1 is ok.
Finding latency(const Checked &c) {
    const std::string value = first_line(c.tty.latency_timer);
    if (std::atoi(value.c_str()) <= 1)
        return {Finding::ok, "latency_timer of " + c.tty.tty + " is " + value + " ms"};
    return {Finding::warn,
            "latency_timer of " + c.tty.tty + " is " + value +
                " ms: each reply may wait that "
                "long in the adapter (a 2 ms exchange takes ~" +
                value +
                " ms); qm384 asks for low latency while it holds the port, to keep it at 1: echo 1 "
                "| sudo tee /sys/bus/usb-serial/devices/" +
                c.tty.tty + "/latency_timer"};
}

// Who holds the device, by descriptor or lock file; nothing when it is free.
std::string holder_text(const ports::Port &p) {
    // Open descriptors take precedence over a lock file. A lock of 0 means there is none, any
    // other value is the process id.
    if (!p.holders.empty())
        return ports::holders_text(p.holders);
    if (p.lock != 0)
        return "the lock file " + p.lock_file + " of process " + std::to_string(p.lock);
    return "";
}

std::vector<Checked> ports_to_check(const DoctorOptions &d, const std::vector<ports::Port> &all) {
    std::vector<Checked> checked;
    const auto check = [&](const ports::Port &p) {
        Checked c;
        // With the root /tmp/fake, /dev/ttyUSB0 becomes /tmp/fake/dev/ttyUSB0; an empty root
        // leaves the path as it is.
        c.device = d.root + p.device;
        // The library opens what doctor looked at.
        c.port.path = c.device;
        c.tty = p;
        checked.push_back(c);
    };
    if (!d.port) {
        for (const ports::Port &p : all) {
            if (!p.dev_number.empty())
                check(p);
        }
        return checked;
    }
    char buffer[ports::device_name_size];
    // Points either into buffer or into the path held by d.port, so both must stay in place until
    // describe_port has used it.
    const char *named = d.port->path.empty() ? ports::device_name(d.root.c_str(), d.port->number,
                                                                  buffer, sizeof buffer)
                                             : d.port->path.c_str();
    // Still adds an entry, so that a port asked for by number gets its own finding instead of the
    // general one for no ports.
    if (named == nullptr)
        checked.push_back(Checked{*d.port, "", {}});
    else
        check(ports::describe_port(d.root, named));
    return checked;
}

} // namespace

std::vector<Finding> platform_checks(const DoctorOptions &d) {
    std::vector<Finding> findings;
    const std::vector<ports::Port> all = ports::list_ports(d.root);
    const std::vector<Checked> ports = ports_to_check(d, all);
    if (ports.empty())
        findings.push_back({Finding::fail, "no USB serial port found (ttyUSB*, ttyACM*): is the "
                                           "converter plugged in? dmesg | tail tells what the "
                                           "kernel saw"});
    findings.push_back(brltty(d.root));
    for (const Checked &c : ports) {
        struct stat s;
        if (c.device.empty() || stat(c.device.c_str(), &s) != 0) {
            std::string here;
            for (const ports::Port &p : all) {
                if (!p.dev_number.empty())
                    here += " " + d.root + p.device;
            }
            findings.push_back({Finding::fail, (c.device.empty() ? std::string("COM0") : c.device) +
                                                   " does not exist; ports here:" +
                                                   (here.empty() ? std::string(" none") : here) +
                                                   "; is the adapter plugged in?"});
            continue;
        }
        findings.push_back({Finding::ok, c.device + " exists"});
        const Finding allowed = permission(c);
        findings.push_back(allowed);
        const std::string holders = holder_text(c.tty);
        // A worker of the service holds it: closing that would only have it started again.
        const std::string service = holders.empty() ? "" : serving_service(c.port);
        if (!service.empty())
            findings.push_back({Finding::ok, c.device + ": " + service_advice(service)});
        else
            findings.push_back(holders.empty()
                                   ? Finding{Finding::ok, "no other process holds " + c.device}
                                   : Finding{Finding::fail, c.device + " is held by " + holders +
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
