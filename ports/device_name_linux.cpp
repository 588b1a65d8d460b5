#include "ports/device_name.h"
#include "ports/rooted_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace qm384::ports {

const char *device_name(const char *root, std::uint8_t port, char *buffer, std::size_t size) {
    const unsigned n = port;
    char variable[16];
    std::snprintf(variable, sizeof variable, "QM384_COM%u", n);
    const char *configured = std::getenv(variable);
    if (configured != nullptr && configured[0] != '\0')
        return configured;
    // Stops here because n - 1 would wrap around for port 0.
    if (n == 0) {
        errno = ENOENT;
        return nullptr;
    }
    std::snprintf(buffer, size, "/dev/ttyUSB%u", n - 1);
    char full[path_size];
    if (under_root(root, buffer, full, sizeof full) && access(full, F_OK) == 0)
        return buffer;
    // Not probed: a missing device shows only when the name is opened.
    std::snprintf(buffer, size, "/dev/ttyACM%u", n - 1);
    return buffer;
}

} // namespace qm384::ports
