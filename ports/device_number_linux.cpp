#include "device_number.h"

#include "device_name.h"
#include "rooted_path.h"

namespace qm384::ports {

int device_number(const char *root, const char *device) {
    DeviceId wanted;
    if (!device_id(root, device, wanted))
        return -1;
    for (int n = 0; n <= 255; ++n) {
        char buffer[device_name_size];
        const char *name = device_name(root, static_cast<std::uint8_t>(n), buffer, sizeof buffer);
        DeviceId id;
        if (name != nullptr && device_id(root, name, id) && same_device(id, wanted))
            return n;
    }
    return -1;
}

} // namespace qm384::ports
