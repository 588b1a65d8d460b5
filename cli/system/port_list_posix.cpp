/*
 * Lists the serial ports found under root with their default COM numbers, then lets environment
 * variables reassign numbers or add devices that were not found. The variables come second because
 * they override the defaults.
 */
#include "holders.h"
#include "port_list.h"
#include "tty_ports.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char **environ;

namespace qm384::cli {

namespace {

constexpr char variable_prefix[] = "QM384_COM";

// ttyUSB<k> is COM k+1; ttyACM<k> too, unless a ttyUSB<k> takes that number.
int default_com(const std::string &root, const std::string &name) {
    // Both prefixes, ttyUSB and ttyACM, are six characters long, so ttyUSB3 gives k = 3 and COM 4.
    const int k = std::atoi(name.c_str() + 6);
    if (k > 254)
        return -1;
    if (name.rfind("ttyACM", 0) == 0 &&
        access((root + "/dev/ttyUSB" + std::to_string(k)).c_str(), F_OK) == 0)
        return -1;
    return k + 1;
}

} // namespace

std::vector<PortInfo> list_ports(const std::string &root) {
    std::vector<PortInfo> ports;
    for (const TtyPort &t : tty_ports(root)) {
        PortInfo p;
        p.com = default_com(root, t.name);
        p.device = t.device;
        p.by_id = t.by_id;
        if (!t.vendor_id.empty())
            p.usb_id = t.vendor_id + ":" + t.product_id;
        p.manufacturer = t.manufacturer;
        p.product = t.product;
        p.serial = t.serial;
        p.holders = holders_text(device_holders("/dev/" + t.name, root));
        ports.push_back(p);
    }
    // A QM384_COM<n> variable gives port n its device, over the default one.
    for (char **e = environ; *e != nullptr; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (std::strncmp(*e, variable_prefix, sizeof variable_prefix - 1) != 0 || eq == nullptr ||
            eq[1] == '\0')
            continue;
        const std::string digits(static_cast<const char *>(*e) + sizeof variable_prefix - 1, eq);
        // The length is checked before std::stoi, so a long run of digits cannot overflow it.
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 255)
            continue;
        const int n = std::stoi(digits);
        const std::string device = eq + 1;
        PortInfo *same = nullptr;
        for (PortInfo &p : ports) {
            // A number belongs to one port: with QM384_COM1=/dev/ttyUSB3, ttyUSB0 loses COM 1 and
            // ttyUSB3 changes from 4 to 1.
            if (p.com == n)
                p.com = -1;
            if (same_node(p.device, device))
                same = &p;
        }
        if (same == nullptr) {
            PortInfo p;
            p.device = device;
            p.holders = holders_text(device_holders(device, root));
            ports.push_back(p);
            // Taken after push_back, which may move the elements.
            same = &ports.back();
        }
        // Set after the loop, which would otherwise clear it when the port already had number n.
        same->com = n;
    }
    return ports;
}

} // namespace qm384::cli
