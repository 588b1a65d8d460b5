// Shared by the platform files of port_argument.h.
#pragma once

#include "acquisition/port_argument.h"

#include <optional>
#include <string>

namespace qm384::acquisition {

// N, COMN or comN: a port number, whatever its value.
bool numbered_form(const std::string &text);
// N, COMN or comN with N 0 to 255 (leading zeros allowed): the port of that COM number.
std::optional<PortArgument> parse_port_number(const std::string &text);

// The forms of port argument this platform takes, for messages.
const char *port_forms();

} // namespace qm384::acquisition
