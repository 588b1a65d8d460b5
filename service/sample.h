// One slot of the schedule as the page and the scrapers see it.
#pragma once

#include "acquisition.h"

#include <array>
#include <cstdint>

namespace qm384::serve {

// ok: all eight values are fresh; failed: the reading failed with `error`, no
// values; gone: the device went away here, no values until it is back.
using cli::Status;

struct Sample {
    std::uint64_t seq = 0; // 1, 2, ... in the order the samples arrived
    std::int64_t utc_ms = 0;
    double elapsed_s = 0; // monotonic, from the start of the schedule
    Status status = Status::ok;
    std::uint8_t error = 0; // the library's error code when failed
    std::array<std::int16_t, 8> values{};
};

} // namespace qm384::serve
