// One run of a program to its end, with what it cost: wall time, CPU time of
// all its threads, and its peak resident memory (wait4's rusage).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ToolRun {
    int status = -1; // exit status, or 128 + signal
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_rss_mib = 0;
};

// Runs argv with stdout to stdout_path and stderr to stderr_path; throws when it
// cannot start.
ToolRun run_to_end(const std::vector<std::string> &argv, const std::string &stdout_path,
                   const std::string &stderr_path);

} // namespace bench
