// The device hangs up (is unplugged): while the caller waits for a reply, in
// the middle of one, and while no call runs. Wine's serial layer does not see
// a hang-up, so these run on POSIX only. The call fails at once, the values stay, and
// the port can be closed and a new one opened.
#include "tests/faults/open_fds.h"
#include "tests/support/readings.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace support;
using faults::open_fds;

// Far beyond any of these calls: a read that waits for it has missed the hang-up.
constexpr uint32_t timeout_ms = 30000;
constexpr Millis at_once{10000};

class HangUp : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { fds_before = open_fds(); }
    void TearDown() override { QM384_Close(); }

    // After a hang-up the port is still released, and the next one opens.
    void expect_port_released(SimProcess &gone) {
        gone.stop_and_count();
        QM384_Close();
        EXPECT_EQ(open_fds(), fds_before) << "the hung-up port is still held";
        {
            SimProcess next(sim_options({}));
            ASSERT_EQ(QM384_Open(sim_port, 1000), 1);
            EXPECT_EQ(read(GetParam()).error, QM384_NO_ERROR);
            EXPECT_EQ(QM384_Close(), 1);
        }
        EXPECT_EQ(open_fds(), fds_before);
    }

    int fds_before = 0;
};

TEST_P(HangUp, WhileWaitingForTheReply) {
    SimProcess sim(sim_options({"--fault", "hangup"}));
    ASSERT_EQ(QM384_Open(sim_port, timeout_ms), 1);
    const Reading r = read(GetParam());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, QM384_RX_ERROR);
    EXPECT_EQ(r.values, untouched_values);
    EXPECT_LT(r.took, at_once);
    expect_port_released(sim);
}

TEST_P(HangUp, InTheMiddleOfAReply) {
    // 100 ms a byte: the line goes while the reply is still coming.
    SimProcess sim(sim_options({"--fault", "trickle:100"}));
    ASSERT_EQ(QM384_Open(sim_port, timeout_ms), 1);
    std::thread unplug([&sim] {
        while (sim.requests().empty())
            std::this_thread::sleep_for(Millis(10));
        std::this_thread::sleep_for(Millis(250)); // a byte or two are out
        sim.stop_and_count();
    });
    const Reading r = read(GetParam());
    unplug.join();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, QM384_RX_ERROR);
    EXPECT_EQ(r.values, untouched_values);
    EXPECT_LT(r.took, at_once);
    expect_port_released(sim);
}

TEST_P(HangUp, WhileIdle) {
    SimProcess sim(sim_options({}));
    ASSERT_EQ(QM384_Open(sim_port, timeout_ms), 1);
    ASSERT_EQ(read(GetParam()).result, 1);
    sim.stop_and_count();
    for (int k = 0; k < 2; ++k) {
        const Reading r = read(GetParam());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.error, QM384_TX_ERROR) << "nothing can be sent on a line that is gone";
        EXPECT_EQ(r.values, untouched_values);
        EXPECT_LT(r.took, at_once);
    }
    expect_port_released(sim);
}

INSTANTIATE_TEST_SUITE_P(BothReads, HangUp, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "All" : "Single"; });

} // namespace
