// qm384 doctor: the checks, one finding each, with the fix where there is one.
#pragma once

#include "acquisition/port_argument.h"

#include <optional>
#include <string>
#include <vector>

namespace qm384::cli {

struct Finding {
    enum Level { ok, warn, fail } level;
    std::string text;
};

struct DoctorOptions {
    std::optional<acquisition::PortArgument> port;
    std::string root; // where sysfs, /dev and /proc are read (tests fake it)
};

// What stops people on this platform, then one test reading of each port checked.
std::vector<Finding> platform_checks(const DoctorOptions &options);

// Opens the port, reads all channels, closes.
Finding test_reading(const acquisition::PortArgument &port);

} // namespace qm384::cli
