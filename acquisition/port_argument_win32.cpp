// Ports on Windows: COM numbers, given as N, COMN or \\.\COMN. The number is what survives a
// replug, so nothing needs pinning.
#include "acquisition/port_number.h"
#include "ports/device_name.h"

#include <cctype>

namespace qm384::acquisition {

const char *port_forms() {
    return "a COM number 0 to 255, or COMn";
}

std::optional<PortArgument> parse_port(const std::string &text) {
    const bool device_form = text.rfind("\\\\.\\", 0) == 0;
    return parse_port_number(device_form ? text.substr(4) : text);
}

void prepare_port(const PortArgument &) {}

std::string port_device(const PortArgument &port) {
    char buffer[ports::device_name_size];
    return ports::device_name("", port.number, buffer, sizeof buffer);
}

std::string port_label(const PortArgument &port) {
    return "COM" + std::to_string(port.number);
}

} // namespace qm384::acquisition
