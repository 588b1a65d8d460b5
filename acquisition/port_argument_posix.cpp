// Ports outside Windows: a COM number resolves as the library resolves it (ports/); a path
// goes through QM384_COM0.
#include "acquisition/port_number.h"
#include "ports/device_name.h"
#include "ports/port_list.h"

#include <cstdlib>

namespace qm384::acquisition {
namespace {

// The last argument of setenv makes it replace a value already in the environment.
void set_device(std::uint8_t number, const std::string &device) {
    setenv(("QM384_COM" + std::to_string(number)).c_str(), device.c_str(), 1);
}

} // namespace

const char *port_forms() {
    return "a COM number 0 to 255 (3 or COM3), or a device path such as /dev/serial/by-id/...";
}

std::optional<PortArgument> parse_port(const std::string &text) {
    if (std::optional<PortArgument> numbered = parse_port_number(text))
        return numbered;
    // A number beyond 255 is no path either.
    if (text.empty() || numbered_form(text))
        return std::nullopt;
    PortArgument port;
    port.path = text;
    return port;
}

void prepare_port(const PortArgument &port) {
    if (!port.path.empty())
        set_device(0, port.path);
    // For a path this looks up the path itself. Its number is 0, so a link found here replaces the
    // value just set for COM0; when none is found, the path stays in force.
    const std::string stable = ports::stable_name("", port_device(port));
    if (!stable.empty())
        set_device(port.number, stable);
}

std::string port_device(const PortArgument &port) {
    if (!port.path.empty())
        return port.path;
    char buffer[ports::device_name_size];
    const char *name = ports::device_name("", port.number, buffer, sizeof buffer);
    // A null name becomes an empty string, which port_label() shows as the bare COM number.
    return name != nullptr ? name : "";
}

std::string port_label(const PortArgument &port) {
    if (!port.path.empty())
        return port.path;
    const std::string com = "COM" + std::to_string(port.number);
    const std::string device = port_device(port);
    return device.empty() ? com : device + " (" + com + ")";
}

} // namespace qm384::acquisition
