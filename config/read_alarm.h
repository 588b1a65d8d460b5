// One [[alarm]] table, checked against the converters of the same file.
#pragma once

#include "config/checker.h"

#include <vector>

namespace qm384::config {

Alarm read_alarm(const Checker &c, const toml::node &node,
                 const std::vector<Converter> &converters);

} // namespace qm384::config
