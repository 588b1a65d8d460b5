// An alarm's command: its argv with the event's placeholders filled in, run without a shell,
// stdin from the null device, each line of its output handed on; killed when it runs past its
// limit. One implementation per platform.
#pragma once

#include "service/alarms/event.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qm384::service::alarms {

// {alarm}, {event}, {converter}, {channel}, {value}, {unit}, {severity} and {time} replaced
// inside each argument; any other text stays as it is.
std::vector<std::string> command_argv(const std::vector<std::string> &argv, const Event &event);

// "" when it ran and exited 0; else what went wrong ("exit status 3", "killed after 10 s", ...).
std::string run_command(const std::vector<std::string> &argv, std::chrono::milliseconds limit,
                        const std::function<void(const std::string &)> &line);

} // namespace qm384::service::alarms
