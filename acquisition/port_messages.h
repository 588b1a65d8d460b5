// What the tool says when a port cannot be opened or read: what happened and what to do.
#pragma once

#include "acquisition/port_argument.h"

#include <cstdint>
#include <string>
#include <system_error>

namespace qm384::acquisition {

// What the system said when the library's open failed (errno or GetLastError()).
std::error_code last_open_error();
// The same for a value that another process took from last_open_error().
std::error_code open_error_code(int value);

// One line for a failed open: what happened and what to do, naming the device.
std::string open_failure_text(const PortArgument &port, std::error_code error);

// One line for a failed reading (the library's error code), naming the device.
std::string reading_failure_text(const PortArgument &port, std::uint8_t code);

} // namespace qm384::acquisition
