// The device sends the wrong bytes, too many or too slowly. No call accepts
// a bad frame, none waits past its time-out, and close and open start clean.
#include "tests/support/readings.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

namespace {

using namespace support;

struct Case {
    const char *name;
    std::vector<std::string> fault;
    uint32_t timeout_ms;
    int reads;         // in a row, each as expected
    uint8_t error;     // what each of them reports
    bool first_passes; // the first reply is whole before the fault's bytes
};

void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

class StreamFault : public ::testing::TestWithParam<std::tuple<Case, bool>> {
  protected:
    void TearDown() override { QM384_Close(); }
};

TEST_P(StreamFault, EachReadFailsWithinItsTimeOut) {
    const auto &[c, all] = GetParam();
    SimProcess sim(sim_options(c.fault));
    ASSERT_EQ(QM384_Open(sim_port, c.timeout_ms), 1);
    if (c.first_passes) {
        const Reading r = read(all);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.values[0], sim_values[0]);
    }
    for (int k = 0; k < c.reads; ++k) {
        const Reading r = read(all);
        EXPECT_EQ(r.result, 0) << "read " << k;
        EXPECT_EQ(r.error, c.error) << "read " << k;
        EXPECT_EQ(r.values, untouched_values) << "read " << k;
        EXPECT_LT(r.took, Millis(c.timeout_ms) + margin) << "read " << k;
    }
    EXPECT_EQ(QM384_Close(), 1) << "the port stays held through the fault";
}

const Case cases[] = {
    // 0x55 bytes lead every reply, so the check byte lands on the wrong byte.
    {"GarbageBeforeEachReply", {"--fault", "garbage:5"}, 1000, 5, QM384_CONTROL_SUM_ERROR, false},
    {"GarbageLongerThanAReply", {"--fault", "garbage:40"}, 1000, 5, QM384_CONTROL_SUM_ERROR, false},
    // A thousand 0xAA bytes behind every reply: the queue never drains.
    {"FloodOfUnaskedBytes", {"--fault", "extra:1000"}, 1000, 50, QM384_CONTROL_SUM_ERROR, true},
    // A byte every 250 ms, each read gives up after 100 ms.
    {"BytesSlowerThanTheIntervalTimeOut",
     {"--fault", "trickle:250"},
     100,
     4,
     QM384_RX_ERROR,
     false},
};

INSTANTIATE_TEST_SUITE_P(Faults, StreamFault,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "All" : "Single");
                         });

TEST(LateReply, MissedThenRecoveredThroughCloseAndOpen) {
    SimProcess sim(sim_options({"--fault", "late:300"}));
    ASSERT_EQ(QM384_Open(sim_port, 100), 1);
    const Reading missed = read(true);
    EXPECT_EQ(missed.result, 0);
    EXPECT_EQ(missed.error, QM384_RX_ERROR);
    EXPECT_EQ(missed.values, untouched_values);
    EXPECT_LT(missed.took, Millis(100) + margin);

    // Let the late reply land, then start over: close and open empty the queue.
    std::this_thread::sleep_for(Millis(500));
    EXPECT_EQ(QM384_Close(), 1);
    ASSERT_EQ(QM384_Open(sim_port, 1000), 1);
    // A single read takes the first 3 bytes: had the stale 17-byte reply stayed,
    // they would be 00 01 00 and fail their check.
    const Reading single = read(false);
    EXPECT_EQ(single.error, QM384_NO_ERROR);
    EXPECT_EQ(single.values[0], sim_values[0]);
    const Reading all = read(true);
    EXPECT_EQ(all.error, QM384_NO_ERROR);
    EXPECT_EQ(all.values, sim_values);
    EXPECT_EQ(QM384_Close(), 1);
}

} // namespace
