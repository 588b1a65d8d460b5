// qm384 serve as the suite starts it: on a free loopback port, with a runtime folder of its own,
// and what it and its workers spend on a CPU.
#pragma once

#include "bench/suite/process.h"
#include "bench/suite/sections.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

void sleep_ms(int ms);

struct Served {
    std::unique_ptr<Process> process;
    int port = 0;
};

// -p device at interval, and `more`; its stderr in the logs folder as `log`. Throws when it
// does not start.
Served start_serve(const Paths &paths, const std::string &device, const std::string &interval,
                   const std::string &log, std::vector<std::string> more = {});

// The service's CPU: its own and its workers', each second, in % of a core.
std::vector<double> cpu_percent(pid_t pid, int seconds);

} // namespace bench
