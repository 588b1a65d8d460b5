// Exchanges with the simulated converter over a real serial line: the
// request frames, the replies and how each way an exchange can end is told.
#include "qm384.h"
#include "tests/support/readings.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace support;

// Runs the driver against a simulator process and checks the result, error byte and values that
// each exchange gives. A test starts its own SimProcess, whose options can choose the values sent
// and a fault, opens the port and reads through read_one or read_all, which return all three
// outcomes as one Reading. The open port is state the driver keeps between calls, so TearDown
// closes it and no test inherits a port from the one before. Loops that start a new simulator each
// round close the port themselves before the old simulator is destroyed.
class Exchange : public ::testing::Test {
  protected:
    void TearDown() override { QM384_Close(); }
    void open(uint32_t timeout_ms = 1000) { ASSERT_EQ(QM384_Open(sim_port, timeout_ms), 1); }
};

TEST_F(Exchange, EachReadSendsItsRequestFrame) {
    SimProcess sim({"--instant"});
    open();
    std::vector<std::string> expected;
    for (uint8_t channel = 1; channel <= 8; ++channel) {
        EXPECT_EQ(read_one(channel).result, 1);
        // The frame is three ASCII characters shown in hex: c, 0 and the channel digit, so channel
        // 3 gives 63 30 33. Digit 9 asks for all eight channels.
        expected.push_back("63 30 3" + std::to_string(channel));
    }
    EXPECT_EQ(read_all().result, 1);
    expected.push_back("63 30 39");
    EXPECT_EQ(sim.requests(), expected);
}

TEST_F(Exchange, RepliesBecomeSignedValues) {
    struct Case {
        const char *values;
        int16_t channel_1;
    };
    // 4095 is sent as 0F FF with the check byte 0E: the sum wraps around.
    for (const Case &c : {Case{"4095", 4095}, Case{"-2", -2}, Case{"0", 0}, Case{"65535", -1}}) {
        // Only channel 1 varies between rounds. Its two bytes are read as a signed 16-bit number:
        // -2 travels as FF FE with check byte FD, and 65535 travels as FF FF and comes back as -1.
        SimProcess sim({"--instant", "--values", std::string(c.values) + ",1,2,3,4,5,6,7"});
        open();
        const Reading one = read_one(1);
        EXPECT_EQ(one.result, 1) << c.values;
        EXPECT_EQ(one.error, QM384_NO_ERROR);
        EXPECT_EQ(one.values[0], c.channel_1);
        QM384_Close();
    }
}

TEST_F(Exchange, AllChannelsArriveInOrder) {
    SimProcess sim({"--instant", "--values", "1,2,3,4,5,6,7,8"});
    open();
    const Reading all = read_all();
    EXPECT_EQ(all.result, 1);
    EXPECT_EQ(all.error, QM384_NO_ERROR);
    EXPECT_EQ(all.values, sim_values);
    // A single read leaves its value in values[0], whichever channel was asked for.
    EXPECT_EQ(read_one(5).values[0], 5);
}

// Every way an exchange can fail, with the code it gives; values stay as they were.
TEST_F(Exchange, FailedExchangeLeavesValuesUntouched) {
    struct Case {
        std::vector<std::string> fault;
        uint8_t error;
    };
    const Case cases[] = {
        {{"--fault", "bad-checksum"}, QM384_CONTROL_SUM_ERROR},
        {{"--fault", "short"}, QM384_RX_ERROR},
        {{"--fault", "silence"}, QM384_RX_ERROR},
    };
    for (const Case &c : cases) {
        std::vector<std::string> options = {"--instant", "--values", "4095,2,3,4,5,6,7,8"};
        options.insert(options.end(), c.fault.begin(), c.fault.end());
        SimProcess sim(options);
        // The short and silent replies end only when the time-out runs out, so it is kept small.
        // Both kinds of read below must meet the same fault.
        open(100);
        const Reading all = read_all();
        EXPECT_EQ(all.result, 0) << c.fault[1];
        EXPECT_EQ(all.error, c.error) << c.fault[1];
        EXPECT_EQ(all.values, untouched_values) << c.fault[1];
        const Reading one = read_one(1);
        EXPECT_EQ(one.result, 0) << c.fault[1];
        EXPECT_EQ(one.error, c.error) << c.fault[1];
        EXPECT_EQ(one.values[0], untouched) << c.fault[1];
        QM384_Close();
    }
}

// This proves something only while the read helpers start the error byte at a value other than
// QM384_NO_ERROR.
TEST_F(Exchange, ErrorByteIsOverwrittenOnSuccess) {
    SimProcess sim({"--instant"});
    open();
    EXPECT_EQ(read_all().error, QM384_NO_ERROR);
    EXPECT_EQ(read_one(2).error, QM384_NO_ERROR);
}

// A byte that comes after the read gave up is the first byte of the next reply.
TEST_F(Exchange, LateByteStartsTheNextReply) {
    SimProcess sim(
        {"--instant", "--values", "1,2,3,4,5,6,7,8", "--fault", "split:300", "--fault-count", "1"});
    open(100);
    const Reading cut = read_all();
    EXPECT_EQ(cut.error, QM384_RX_ERROR);
    EXPECT_EQ(cut.values, untouched_values);
    // The read gave up after about 100 ms and the byte is held back for 300 ms, so this wait makes
    // sure it is queued before the next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The late check byte 0x24 leads; the second reply loses its own check byte to the next read.
    const Reading shifted = read_all();
    // The 17 bytes taken are 24 00 01 00 02 up to 00 07 00, then 08 in the check byte's place. The
    // first sixteen add up to 0x40, not 0x08.
    EXPECT_EQ(shifted.error, QM384_CONTROL_SUM_ERROR);
    EXPECT_EQ(shifted.values, untouched_values);
}

TEST_F(Exchange, LateWholeReplyIsTakenAsTheNextAnswer) {
    SimProcess sim(
        {"--instant", "--values", "1,2,3,4,5,6,7,8", "--fault", "late:300", "--fault-count", "1"});
    open(100);
    EXPECT_EQ(read_all().error, QM384_RX_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A reply holds only values and a check byte, nothing that says which request it answers, so
    // the late one passes as this request's answer.
    const Reading stale = read_all();
    EXPECT_EQ(stale.error, QM384_NO_ERROR);
    EXPECT_EQ(stale.values, sim_values);
}

TEST_F(Exchange, ExtraBytesWaitForTheNextRead) {
    SimProcess sim({"--instant", "--values", "1,2,3,4,5,6,7,8", "--fault", "extra:3"});
    open(100);
    EXPECT_EQ(read_all().result, 1) << "the first 17 bytes are the reply";
    // This read takes the three stray bytes and the first 14 of the second reply, so the byte it
    // checks against is really the low byte of channel 7.
    EXPECT_EQ(read_all().error, QM384_CONTROL_SUM_ERROR) << "three stray bytes lead the next one";
}

TEST_F(Exchange, OpenCloseAndOpenAgain) {
    SimProcess sim({"--instant"});
    // Close gives 1 when it releases a port and 0 when none is held, which makes a repeated close
    // harmless.
    EXPECT_EQ(QM384_Close(), 0);
    EXPECT_EQ(QM384_Open(sim_port, 1000), 1);
    EXPECT_EQ(QM384_Close(), 1);
    EXPECT_EQ(QM384_Close(), 0);
    EXPECT_EQ(QM384_Open(sim_port, 1000), 1);
    EXPECT_EQ(read_all().result, 1);
    EXPECT_EQ(QM384_Close(), 1);
    EXPECT_EQ(read_all().error, QM384_TX_ERROR) << "no port after close";
}

TEST_F(Exchange, PacedExchangeOnTheLine) {
    // Without --instant the simulator keeps its own pace, and each reply must still arrive within
    // the default time-out of 1000 ms.
    SimProcess sim({"--values", "1,2,3,4,5,6,7,8"});
    open();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_all().values, sim_values);
}

} // namespace
