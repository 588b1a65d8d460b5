// What a worker process tells the service: one line of text per sample, written to its stdout
// as soon as the sample is taken. Fields, separated by one space:
//   steady_ns system_ns round_trip_ns slot skipped status error open_error v1 .. v8
// steady_ns is the midpoint on the host's monotonic clock (the same for every process of the
// host), system_ns UTC in ns since 1970, status "ok", "failed" or "gone". A reading taken on
// demand, between the slots, has "on-demand " before the first field.
#pragma once

#include "acquisition/acquisition.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm384::service::workers {

// What the service writes to a worker's stdin, a line of its own, to ask for a reading between
// the slots.
constexpr std::string_view ask_line = "read";

// Appends the line, newline included.
void append_worker_line(std::string &out, const acquisition::Sample &sample);

// The sample of a line (without its newline; a carriage return before it is allowed), with
// elapsed counted from `origin`; nothing when the line is not one.
std::optional<acquisition::Sample> parse_worker_line(std::string_view line,
                                                     acquisition::Clock::time_point origin);

} // namespace qm384::service::workers
