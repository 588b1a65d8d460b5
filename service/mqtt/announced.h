// The discovery topics announced last time, kept in a small file, so that a channel or
// converter removed from the configuration has its retained config cleared.
#pragma once

#include "service/refusal.h"

#include <string>
#include <vector>

namespace qm384::service::mqtt {

// ".qm384-mqtt-announced" in the folder.
std::string announced_file(const std::string &folder);

// One topic a line; none when the file is not there.
std::vector<std::string> read_announced(const std::string &folder);

// Written beside and renamed, so a crash leaves the old list or the new one.
Refusal write_announced(const std::string &folder, const std::vector<std::string> &topics);

} // namespace qm384::service::mqtt
