// Which port number reaches a device: the way back from device_name.h.
#pragma once

namespace qm384::ports {

// The lowest port number 0..255 whose device (device_name.h) is the same device as `device`
// (rooted_path.h: same_device; a device that is not there is the same only as its own path),
// or -1. Allocates nothing.
int device_number(const char *root, const char *device);

} // namespace qm384::ports
