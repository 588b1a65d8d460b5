#include "sim/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace qm384::sim;

TEST(DefaultSignals, AreDistinctTwelveBitValuesAtEveryMoment) {
    const SignalSource s;
    // 6000 steps of 10 ms cover one minute.
    for (int step = 0; step < 6000; ++step) {
        const Values v = s.at(step * 0.01);
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_LE(v[k], 4095);
            for (std::size_t j = 0; j < k; ++j)
                EXPECT_NE(v[j], v[k])
                    << "channels " << j + 1 << " and " << k + 1 << " at step " << step;
        }
    }
}

TEST(DefaultSignals, EachChannelMovesSlowlyOverItsOwnRange) {
    const SignalSource s;
    for (std::size_t k = 0; k < 8; ++k) {
        // The starting limits lie outside the twelve-bit range, so the first sample replaces both.
        int low = 4096, high = -1, biggest_step = 0;
        int previous = s.at(0)[k];
        for (int step = 0; step <= 3000; ++step) { // 30 s in 10 ms ticks
            const int v = s.at(step * 0.01)[k];
            low = std::min(low, v);
            high = std::max(high, v);
            if (step > 0 && (k != 2 && k != 5)) // the ramps jump back once a period
                biggest_step = std::max(biggest_step, std::abs(v - previous));
            previous = v;
        }
        EXPECT_GT(high - low, 300) << "channel " << k + 1;
        EXPECT_LT(biggest_step, 20) << "channel " << k + 1;
    }
}

TEST(DefaultSignals, ChannelsDifferInShape) {
    const SignalSource s;
    // Values relative to each band's middle differ between any two channels at some moment.
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t j = 0; j < k; ++j) {
            bool differ = false;
            for (int step = 0; step < 200 && !differ; ++step) {
                const Values v = s.at(step * 0.1);
                // Taking off each band's base makes the channels comparable: 1600 on channel 4 and
                // 64 on channel 1 both give 64. One differing moment is enough.
                differ = v[k] - 512 * k != v[j] - 512 * j;
            }
            EXPECT_TRUE(differ) << "channels " << j + 1 << " and " << k + 1;
        }
}

TEST(FixedSignals, GiveTheValuesAtEveryMoment) {
    // 0x8000 and 0xFFFF do not fit in twelve bits, so clamping or masking would be noticed.
    const Values fixed = {0, 1, 4095, 0x8000, 0xFFFF, 7, 8, 9};
    const SignalSource s(fixed);
    EXPECT_EQ(s.at(0), fixed);
    EXPECT_EQ(s.at(123.456), fixed);
}

} // namespace
