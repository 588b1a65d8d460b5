#include "ports/device_number.h"

#include "ports/device_name.h"
#include "ports/rooted_path.h"

#include <cstring>

namespace qm384::ports {

int device_number(const char *root, const char *device) {
    DeviceId wanted;
    const bool known = device_id(root, device, wanted);
    for (int n = 0; n <= 255; ++n) {
        char buffer[device_name_size];
        const char *name = device_name(root, static_cast<std::uint8_t>(n), buffer, sizeof buffer);
        if (name == nullptr)
            continue;
        // A device that is not there is the same only as its own path.
        DeviceId id;
        if (known ? device_id(root, name, id) && same_device(id, wanted)
                  : std::strcmp(name, device) == 0)
            return n;
    }
    return -1;
}

} // namespace qm384::ports
