// Min, mean, max and count per channel over one bucket, in the channel's unit for named
// channels (mV for the others); merged the same way in memory and in the store.
#pragma once

#include "service/history/reading.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qm384::service::history {

struct Bucket {
    std::int64_t start_ns = 0;
    std::uint64_t count = 0; // good readings
    std::array<double, 8> min{}, mean{}, max{};
};

// Each channel's value in its unit: the named channel's scale, else the raw mV.
std::array<double, 8> channel_values(const std::vector<NamedChannel> &named, const Values &raw);

// Takes one more reading's values into the bucket.
void add_to_bucket(Bucket &bucket, const std::array<double, 8> &values);
// Takes another bucket of the same start into this one.
void merge_bucket(Bucket &into, const Bucket &other);

} // namespace qm384::service::history
