// Turns a Windows device name "\\.\COM<n>" into the device path it stands for.
#pragma once

#include <cstddef>

namespace qm384::platform {

// QM384_COM<n> when set and not empty, else /dev/ttyUSB<n-1> when it exists,
// else /dev/ttyACM<n-1>. Returns null (errno ENOENT) for another name or COM0
// without a variable. The result points into the environment or into buffer.
const char *device_path(const char *name, char *buffer, std::size_t size);

} // namespace qm384::platform
