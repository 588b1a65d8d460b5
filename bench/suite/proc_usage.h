// Other processes, read from /proc: what they use, which one is which.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bench {

// Time on a CPU of all its threads so far, in ns (the scheduler's count, not ticks).
std::int64_t cpu_ns(pid_t pid);
// The same for it and the processes it started (not theirs).
std::int64_t cpu_ns_with_children(pid_t pid);
// Resident memory now, in MiB.
double rss_mib(pid_t pid);
// Whether it has the file at path open, following links.
bool holds_open(pid_t pid, const std::string &path);
// A process whose name starts with name and whose environment holds entry
// ("NAME=value"), or -1.
pid_t find_process(const std::string &name, const std::string &entry);

} // namespace bench
