// A sample as the feed's ring keeps it: only what the page, the stream and the API show of it
// (the two times, the round trip, the status, the error, the raw values), in 40 bytes, so that
// an hour at 10 readings a second stays under 1.4 MiB a converter.
#pragma once

#include "acquisition/acquisition.h"

#include <cstdint>

namespace qm384::service {

class CompactSample {
  public:
    CompactSample() = default;
    explicit CompactSample(const acquisition::Sample &sample);

    // The sample again: what the ring keeps as it was given, the rest (slot, skipped, steady,
    // open_error) unset; the feed gives steady back from elapsed.
    acquisition::Sample sample() const;

  private:
    std::int64_t time_ns_ = 0;    // UTC since 1970
    std::int64_t elapsed_ns_ = 0; // from the service's start
    // The round trip in ns in the low bits (a time-out's 2^32 ms fits), then the error and
    // the status.
    std::uint64_t packed_ = 0;
    acquisition::Values values_{};
};

static_assert(sizeof(CompactSample) == 40, "the ring's budget counts 40 bytes a slot");

} // namespace qm384::service
