// The Windows checks: the port exists and opens, then a test reading.
#include "cli/doctor.h"
#include "ports/port_list.h"

#include <windows.h>

namespace qm384::cli {

std::vector<Finding> platform_checks(const DoctorOptions &d) {
    std::vector<acquisition::PortArgument> ports;
    if (d.port) {
        ports.push_back(*d.port);
    } else {
        for (const ports::Port &p : ports::list_ports(""))
            ports.push_back(*acquisition::parse_port(p.device));
    }
    if (ports.empty())
        return {{Finding::fail, "no COM port found: is the converter plugged in? Device Manager "
                                "shows it under Ports (COM & LPT)"}};
    std::vector<Finding> findings;
    for (const acquisition::PortArgument &p : ports) {
        char target[512];
        const std::string name = "COM" + std::to_string(p.number);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
            findings.push_back({Finding::fail, name + " does not exist (qm384 list shows the "
                                                      "ports that do)"});
            continue;
        }
        findings.push_back({Finding::ok, name + " exists"});
        findings.push_back(test_reading(p));
    }
    return findings;
}

} // namespace qm384::cli
