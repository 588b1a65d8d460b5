// Shared by the platform files of port_argument.h.
#pragma once

#include "acquisition/port_argument.h"

#include <optional>
#include <string>

namespace qm384::acquisition {

// "0" to "255": the port of that COM number.
std::optional<PortArgument> parse_port_number(const std::string &digits);

// The forms of port argument this platform takes, for messages.
const char *port_forms();

} // namespace qm384::acquisition
