// Durations on the command line: a number with a unit, "100ms", "2.5s", "10m",
// "1h", "500us"; a bare 0 is allowed (no wait). Other bare numbers are refused,
// so that "--interval 100" cannot be read as 100 seconds by mistake.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qm384::acquisition {

std::optional<std::chrono::nanoseconds> parse_duration(const std::string &text);

// What the CLI parser says about a bad duration; empty when it is good.
std::string check_duration_text(const std::string &text);

} // namespace qm384::acquisition
