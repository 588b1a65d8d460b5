// A device name that survives a replug: on Linux the /dev/serial/by-id link of
// the adapter (ttyUSB numbers change when it comes back); on Windows the COM
// number already is one.
#pragma once

#include "port_argument.h"

#include <string>

namespace qm384::cli {

// The link in by_id_dir that leads to the same device as `device`, or "".
std::string stable_device_path(const std::string &device, const std::string &by_id_dir);

// Points the port's port number at the stable name of the device it opened, when
// there is one, so that reopening finds the same adapter.
void pin_stable_device(const PortArgument &port);

} // namespace qm384::cli
