// The messages on Windows name the COM port; Windows does not tell who holds one.
#include "acquisition/existing_ports.h"
#include "acquisition/port_messages.h"

#include <windows.h>

namespace qm384::acquisition {

std::error_code open_error_code(int value) {
    return std::error_code(value, std::system_category());
}

std::error_code last_open_error() {
    return open_error_code(static_cast<int>(GetLastError()));
}

std::string open_failure_text(const PortArgument &port, std::error_code error) {
    const std::string what = "cannot open " + port_label(port) + ": ";
    // Not the system's: a service read through says what it is.
    if (error.category() != std::system_category())
        return what + error.message();
    switch (error.value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return what + "no such port (" + existing_ports(port_device(port)) + "; see qm384 list)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return what + "busy, held by another program; close that program first";
    default:
        return what + error.message();
    }
}

} // namespace qm384::acquisition
