// What another process uses, read from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bench {

// Time on a CPU of all its threads so far, in ns (the scheduler's count, not ticks).
std::int64_t cpu_ns(pid_t pid);
// Resident memory now, in MiB.
double rss_mib(pid_t pid);
// Whether it has the file at path open.
bool holds_open(pid_t pid, const std::string &path);

} // namespace bench
