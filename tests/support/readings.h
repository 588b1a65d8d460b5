// One read as the caller sees it: result, error byte, values and how long it took.
#pragma once

#include "qm384.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

using Values = std::array<int16_t, 8>;
using Millis = std::chrono::milliseconds;

constexpr uint8_t untouched_error = 0xEE;
constexpr int16_t untouched = 0x5A5A;
constexpr Values untouched_values = {untouched, untouched, untouched, untouched,
                                     untouched, untouched, untouched, untouched};
constexpr Values sim_values = {1, 2, 3, 4, 5, 6, 7, 8};

// A simulator that answers at once with sim_values, and misbehaves as told.
inline std::vector<std::string> sim_options(std::vector<std::string> fault) {
    std::vector<std::string> options = {"--instant", "--values", "1,2,3,4,5,6,7,8"};
    options.insert(options.end(), fault.begin(), fault.end());
    return options;
}

// Seconds to spare on a loaded 2-core machine under valgrind or Wine; a hang lasts far longer,
// and a read that waited for each trickled byte (17 x 250 ms) longer too.
constexpr Millis margin{3000};

struct Reading {
    int result;
    uint8_t error;
    Values values;
    Millis took;
};

// Reads all channels, or channel 1 to 8 alone into values[0]; whatever the
// call does not write keeps its untouched value.
inline Reading read_channels(uint8_t channel_or_all) {
    Reading r{0, untouched_error, untouched_values, {}};
    const auto start = std::chrono::steady_clock::now();
    r.result = channel_or_all == 0 ? QM384_Read_All_Channel(r.values.data(), &r.error)
                                   : QM384_Read_Channel(channel_or_all, &r.values[0], &r.error);
    r.took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    return r;
}

inline Reading read_all() {
    return read_channels(0);
}
inline Reading read_one(uint8_t channel) {
    return read_channels(channel);
}

// Reads all channels, or channel 1 alone.
inline Reading read(bool all) {
    return all ? read_all() : read_one(1);
}

} // namespace support
