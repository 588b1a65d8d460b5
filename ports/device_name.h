// Which device a port number stands for: the name the library opens for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm384::ports {

// Room for a name that device_name writes into its buffer.
constexpr std::size_t device_name_size = 32;

// The device for COM port `port`: on Windows "\\.\COM<port>" (the device namespace, which
// also reaches COM10 and above); elsewhere QM384_COM<port> when it is set and not empty, else
// /dev/ttyUSB<port-1> when it exists under root, else /dev/ttyACM<port-1>, and for port 0 no
// default (null, errno ENOENT). The name is as the system names it; it lies in buffer
// (device_name_size bytes) or in the environment. root "" is the real system.
const char *device_name(const char *root, std::uint8_t port, char *buffer, std::size_t size);

} // namespace qm384::ports
