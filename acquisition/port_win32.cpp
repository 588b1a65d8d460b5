// Ports on Windows: COM numbers, given as N, COMN or \\.\COMN. The number is
// what survives a replug, so nothing needs pinning.
#include "existing_ports.h"
#include "port_number.h"
#include "stable_device.h"

#include <windows.h>

#include <cctype>

namespace qm384::cli {

const char *port_forms() {
    return "a COM number 0 to 255, or COMn";
}

std::optional<PortArgument> parse_port(const std::string &text) {
    std::string rest = text;
    // \\.\COM12 becomes COM12 here and 12 below. The two prefixes are stripped independently, so
    // \\.\12 gives 12 as well.
    if (rest.rfind("\\\\.\\", 0) == 0)
        rest = rest.substr(4);
    // More than three characters are required, so the three index reads stay in range and a bare
    // COM reaches parse_port_number whole. The casts matter because toupper is undefined for
    // negative char values.
    if (rest.size() > 3 && std::toupper(static_cast<unsigned char>(rest[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(rest[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(rest[2])) == 'M')
        rest = rest.substr(3);
    return parse_port_number(rest);
}

void bind_port(const PortArgument &) {}

std::string port_device(const PortArgument &port) {
    return "\\\\.\\COM" + std::to_string(port.number);
}

std::string port_label(const PortArgument &port) {
    return "COM" + std::to_string(port.number);
}

std::error_code last_open_error() {
    // The next Windows call on this thread may overwrite the code, so this has to run straight
    // after the failed open.
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string open_failure_text(const PortArgument &port, std::error_code error) {
    const std::string what = "cannot open " + port_label(port) + ": ";
    switch (error.value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return what + "no such port (" + existing_ports() + "; see qm384 list)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return what + "busy, held by another program; close that program first";
    default:
        return what + error.message();
    }
}

void pin_stable_device(const PortArgument &) {}

} // namespace qm384::cli
