// The command line that CreateProcessW takes for an argv, quoted so that the C runtime of the
// program started reads back exactly that argv. Windows builds only.
#pragma once

#include <string>
#include <vector>

namespace qm384::service::alarms {

std::string windows_command_line(const std::vector<std::string> &argv);

} // namespace qm384::service::alarms
