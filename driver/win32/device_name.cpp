// A COM port's name in the device namespace, which also reaches COM10 and above.
#include "platform.h"

#include <cstdio>

namespace qm384::platform {

const char *device_name(std::uint8_t port, char *buffer, std::size_t size) {
    std::snprintf(buffer, size, "\\\\.\\COM%u", static_cast<unsigned>(port));
    return buffer;
}

} // namespace qm384::platform
