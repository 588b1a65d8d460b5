// For messages about a port that is not there: the ports that are.
#pragma once

#include <string>

namespace qm384::acquisition {

// "ports here: COM1, COM3", or "no serial ports exist here"; never `failed`, the device that
// would not open.
std::string existing_ports(const std::string &failed);

} // namespace qm384::acquisition
