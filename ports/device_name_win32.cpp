#include "ports/device_name.h"

#include <cstdio>

namespace qm384::ports {

const char *device_name(const char *, std::uint8_t port, char *buffer, std::size_t size) {
    std::snprintf(buffer, size, "\\\\.\\COM%u", static_cast<unsigned>(port));
    return buffer;
}

} // namespace qm384::ports
