// Which device a port number stands for: QM384_COM<n> when set and not empty, else
// /dev/ttyUSB<n-1> when it exists, else /dev/ttyACM<n-1>. Port 0 has no default (ENOENT).
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace qm384::platform {

const char *device_name(std::uint8_t port, char *buffer, std::size_t size) {
    const unsigned n = port;
    char variable[16];
    std::snprintf(variable, sizeof variable, "QM384_COM%u", n);
    const char *configured = std::getenv(variable);
    if (configured != nullptr && configured[0] != '\0')
        return configured;
    if (n == 0) {
        errno = ENOENT;
        return nullptr;
    }
    std::snprintf(buffer, size, "/dev/ttyUSB%u", n - 1);
    if (access(buffer, F_OK) == 0)
        return buffer;
    std::snprintf(buffer, size, "/dev/ttyACM%u", n - 1);
    return buffer;
}

} // namespace qm384::platform
