// The exact platform calls that open, close and the reads make, on a
// recording fake of the platform layer.
#include "qm384.h"
#include "tests/driver/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Checks which platform calls the driver makes, in what order and with what arguments, by
// comparing the fake's text log with expected lists. Those lists are built from two sequences, the
// full open and the full hand-back, cut short with first() and joined with concat() to describe
// failures and reopens. Both the fake's state and the driver's held port outlive a test, so the
// fixture clears them before each one. Tests that look only at later calls empty the log once the
// port is open.
const std::string create_com7 = R"(CreateFileA(\\.\COM7, 0xc0000000, 0, null, 3, 0, null))";
// These are the settings that fake::reset() gives the port, as fake::describe() prints them, so a
// change in either must be made here too. Parity 2 prints as E, and the five characters at the end
// are in hex.
const std::string port_own_line =
    "9600 7E2 flags=11111111111 dtr=3 rts=3 rest=0x1ffff xon=11/22 chars=11 13 3f 1a 21";
// 115200 8N1 with fBinary, DTR off and RTS on; every other flag and field kept.
const std::string working_line =
    "115200 8N0 flags=11111111111 dtr=0 rts=1 rest=0x1ffff xon=11/22 chars=11 13 3f 1a 21";

// The time-outs read as read interval, read multiplier, read constant, write multiplier, write
// constant. They start at 1000 and, after the purge, the caller's 250 goes in by two calls, first
// for reading and then for writing. The strings above must be defined earlier in the file, because
// this list is built from them at start-up.
const Calls open_250 = {
    create_com7,
    "GetCommState(port)",
    "GetCommTimeouts(port)",
    "SetCommState(port, " + working_line + ")",
    "SetupComm(port, 512, 512)",
    "SetCommTimeouts(port, 1000 0 1000 0 1000)",
    "PurgeComm(port, 0xf)",
    "SetCommTimeouts(port, 250 0 250 0 1000)",
    "SetCommTimeouts(port, 250 0 250 0 250)",
};

// The settings go back before CloseHandle, since both calls need the open handle. The time-outs 10
// to 50 are the ones fake::reset() gives the port.
const Calls hand_back = {
    "SetCommState(port, " + port_own_line + ")",
    "SetCommTimeouts(port, 10 20 30 40 50)",
    "CloseHandle(port)",
};

// The first list is taken by value, so the shared expected lists stay unchanged.
Calls concat(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n must not be greater than the size of the list.
Calls first(const Calls &calls, std::size_t n) {
    return Calls(calls.begin(), calls.begin() + n);
}

class PlatformCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first reset removes any failure still set by an earlier test, so that the close can
        // succeed. The second one drops the calls that this close logged.
        fake::reset();
        QM384_Close(); // whatever an earlier test left held
        fake::reset();
    }
    void open_port() {
        ASSERT_EQ(QM384_Open(7, 250), 1);
        // Emptying the log also restarts the count of occurrences, because the fake counts a
        // call's name in the log. A failure set after this hits the first such call that follows,
        // not one made by the open.
        fake::platform().calls.clear();
    }
    const Calls &calls() { return fake::platform().calls; }
};

TEST_F(PlatformCalls, OpenConfiguresThePortInOrder) {
    EXPECT_EQ(QM384_Open(7, 250), 1);
    EXPECT_EQ(calls(), open_250);
}

TEST_F(PlatformCalls, PortNumberIsWrittenInDecimalWithoutFill) {
    for (const auto &[port, name] : std::vector<std::pair<int, std::string>>{
             {0, "COM0"}, {7, "COM7"}, {10, "COM10"}, {99, "COM99"}, {255, "COM255"}}) {
        fake::reset();
        // With the create failing, the log holds just the call with the name, and no port stays
        // held for the next round.
        fake::fail("CreateFileA");
        EXPECT_EQ(QM384_Open(static_cast<uint8_t>(port), 5000), 0);
        // The raw string ends after the last backslash, so joining the name gives \\.\COM7 for
        // port 7.
        EXPECT_EQ(calls(),
                  Calls{R"(CreateFileA(\\.\)" + name + ", 0xc0000000, 0, null, 3, 0, null)"});
    }
}

TEST_F(PlatformCalls, TimeOutReachesThePortUnchanged) {
    for (uint32_t t : {0u, 1u, 5000u, 0xFFFFFFFFu}) {
        fake::reset();
        ASSERT_EQ(QM384_Open(7, t), 1);
        const std::string v = std::to_string(t);
        // The last call of the open carries the value in three places: 5000 gives 5000 0 5000 0
        // 5000, and the largest value gives 4294967295 without wrapping.
        EXPECT_EQ(calls().back(), "SetCommTimeouts(port, " + v + " 0 " + v + " 0 " + v + ")");
        QM384_Close();
    }
}

TEST_F(PlatformCalls, CloseHandsBackTheSavedSettingsThenClosesOnce) {
    EXPECT_EQ(QM384_Close(), 0);
    EXPECT_EQ(calls(), Calls{}) << "no port held: no platform call";
    open_port();
    EXPECT_EQ(QM384_Close(), 1);
    EXPECT_EQ(calls(), hand_back);
    fake::platform().calls.clear();
    EXPECT_EQ(QM384_Close(), 0);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlatformCalls, FailedCloseStepKeepsThePortHeldForAnotherTry) {
    for (std::size_t step = 0; step < hand_back.size(); ++step) {
        fake::reset();
        open_port();
        // The text before the bracket is the call's name, so the expected list also says which
        // call to fail.
        const std::string name = hand_back[step].substr(0, hand_back[step].find('('));
        fake::fail(name);
        EXPECT_EQ(QM384_Close(), 0) << name;
        // The failing call is logged too, hence step + 1, and no later step is tried.
        EXPECT_EQ(calls(), first(hand_back, step + 1)) << name;
        // Both must be cleared: with an empty log and the failure still set, the next call of that
        // name would count as the first again and fail.
        fake::platform().failing_call.clear();
        fake::platform().calls.clear();
        EXPECT_EQ(QM384_Close(), 1) << name;
        // The second try starts from the beginning and repeats even the steps that had succeeded.
        EXPECT_EQ(calls(), hand_back) << name;
    }
}

// A hand-back that fails because the device has gone (unplugged) still
// releases the handle; any other refusal keeps the port for another try.
TEST_F(PlatformCalls, CloseReleasesAPortWhoseDeviceHasGone) {
    struct Case {
        int error;
        bool gone;
    };
#ifdef _WIN32
    const Case cases[] = {
        {ERROR_BAD_COMMAND, true},          {ERROR_GEN_FAILURE, true},
        {ERROR_ACCESS_DENIED, true},        {ERROR_DEVICE_REMOVED, true},
        {ERROR_DEVICE_NOT_CONNECTED, true}, {ERROR_DEV_NOT_EXIST, true},
        {ERROR_OPERATION_ABORTED, false},   {ERROR_INVALID_PARAMETER, false},
    };
#else
    const Case cases[] = {{EIO, true}, {EINVAL, false}};
#endif
    const Calls close_only = {"CloseHandle(port)"};
    for (const Case &c : cases) {
        // Only the two steps that restore settings are failed here, not CloseHandle.
        for (std::size_t step = 0; step < 2; ++step) {
            fake::reset();
            open_port();
            const std::string name = hand_back[step].substr(0, hand_back[step].find('('));
            fake::fail(name, 1, c.error);
            EXPECT_EQ(QM384_Close(), c.gone ? 1 : 0) << name << " error " << c.error;
            // With the device gone, the remaining restore step is skipped: a failed SetCommState
            // is followed straight by CloseHandle, without SetCommTimeouts.
            EXPECT_EQ(calls(), c.gone ? concat(first(hand_back, step + 1), close_only)
                                      : first(hand_back, step + 1))
                << name << " error " << c.error;
            fake::platform().failing_call.clear();
            fake::platform().calls.clear();
            EXPECT_EQ(QM384_Open(7, 250), 1) << name << " error " << c.error;
            EXPECT_EQ(calls(), c.gone ? open_250 : concat(hand_back, open_250))
                << name << " error " << c.error << ": a kept port is handed back first";
        }
    }
}

// Each failing step of the open, what it made before, and how the port is released.
TEST_F(PlatformCalls, FailedOpenStepReleasesThePort) {
    // Until both reads of the port's settings have succeeded, there is nothing to hand back, so
    // the release only closes the handle. A failed create leaves no handle at all.
    const Calls close_only = {"CloseHandle(port)"};
    struct Case {
        std::string call;
        int occurrence;
        // Counts the failing call itself, so it is also the length of the part of open_250 that
        // must appear.
        std::size_t calls_made;
        Calls release;
    };
    const Case cases[] = {
        {"CreateFileA", 1, 1, {}},
        {"GetCommState", 1, 2, close_only},
        {"GetCommTimeouts", 1, 3, close_only},
        {"SetCommState", 1, 4, hand_back},
        {"SetupComm", 1, 5, hand_back},
        {"SetCommTimeouts", 1, 6, hand_back},
        {"PurgeComm", 1, 7, hand_back},
        {"SetCommTimeouts", 2, 8, hand_back},
        {"SetCommTimeouts", 3, 9, hand_back},
    };
    for (const Case &c : cases) {
        fake::reset();
        // The fake fails one exact occurrence, so the release can repeat a call of the same name
        // and succeed. When the third SetCommTimeouts fails, the one in the release is the fourth.
        fake::fail(c.call, c.occurrence, EACCES);
        errno = 0;
        EXPECT_EQ(QM384_Open(7, 250), 0) << c.call << " #" << c.occurrence;
        // The fake sets errno to 0 on each call that succeeds, so EACCES is seen here only if the
        // driver keeps it across the release.
        EXPECT_EQ(errno, EACCES) << "the failing call's error survives the release";
        EXPECT_EQ(calls(), concat(first(open_250, c.calls_made), c.release))
            << c.call << " #" << c.occurrence;

        fake::platform().calls.clear();
        EXPECT_EQ(QM384_Close(), 0) << "no port is held after a failed open";
        EXPECT_EQ(calls(), Calls{});
    }
}

TEST_F(PlatformCalls, OpenWhileHeldClosesTheHeldPortFirst) {
    open_port();
    EXPECT_EQ(QM384_Open(7, 250), 1);
    EXPECT_EQ(calls(), concat(hand_back, open_250));
}

TEST_F(PlatformCalls, OpenWhileHeldFailsWhenTheHeldPortWillNotClose) {
    open_port();
    fake::fail("SetCommState");
    EXPECT_EQ(QM384_Open(7, 250), 0);
    EXPECT_EQ(calls(), first(hand_back, 1)) << "no new open is tried";
    fake::platform().failing_call.clear();
    fake::platform().calls.clear();
    EXPECT_EQ(QM384_Close(), 1) << "the held port is still held";
    EXPECT_EQ(calls(), hand_back);
}

TEST_F(PlatformCalls, ReadsWithoutAPortMakeNoPlatformCall) {
    int16_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int16_t value = 42;
    // The values 42 and 99 are markers that show whether a call wrote to its output.
    uint8_t error = 99;
    EXPECT_EQ(QM384_Read_All_Channel(values, &error), 0);
    EXPECT_EQ(error, QM384_TX_ERROR);
    error = 99;
    EXPECT_EQ(QM384_Read_Channel(1, &value, &error), 0);
    EXPECT_EQ(error, QM384_TX_ERROR);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(values[7], 8);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlatformCalls, BadArgumentsSendNothing) {
    // With a port held, a refusal can only come from the arguments and not from a missing port.
    open_port();
    int16_t value = 42;
    int16_t values[8] = {};
    // Channel 9 matters most: its digit would form c09, the request for all channels.
    for (uint8_t channel : {0, 9, 255}) {
        uint8_t error = 0;
        EXPECT_EQ(QM384_Read_Channel(channel, &value, &error), 0);
        EXPECT_EQ(error, QM384_PARAMETERS_VALUE_ERROR);
    }
    uint8_t error = 0;
    EXPECT_EQ(QM384_Read_Channel(1, nullptr, &error), 0);
    EXPECT_EQ(error, QM384_PARAMETERS_VALUE_ERROR);
    error = 0;
    EXPECT_EQ(QM384_Read_All_Channel(nullptr, &error), 0);
    EXPECT_EQ(error, QM384_PARAMETERS_VALUE_ERROR);
    // With no error byte to write to, the return value alone tells of the refusal.
    EXPECT_EQ(QM384_Read_Channel(1, &value, nullptr), 0);
    EXPECT_EQ(QM384_Read_All_Channel(values, nullptr), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlatformCalls, AReadIsOneWriteThenOneReadOfTheReplyLength) {
    open_port();
    // Each value takes two bytes, high byte first, and one check byte follows: 3 bytes for one
    // channel and 17 for eight. The check byte 0x24 is 36, the sum of 1 to 8.
    fake::platform().replies = {{0x00, 0x01, 0x01},
                                {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0x24}};
    int16_t value = 0;
    int16_t values[8] = {};
    uint8_t error = 99;
    EXPECT_EQ(QM384_Read_Channel(3, &value, &error), 1);
    EXPECT_EQ(QM384_Read_All_Channel(values, &error), 1);
    EXPECT_EQ(calls(), (Calls{R"(WriteFile(port, "c03", null))", "ReadFile(port, 3, null)",
                              R"(WriteFile(port, "c09", null))", "ReadFile(port, 17, null)"}));
}

TEST_F(PlatformCalls, FailedWriteIsATxErrorAndReadsNothing) {
    open_port();
    fake::fail("WriteFile");
    int16_t values[8] = {};
    uint8_t error = 0;
    EXPECT_EQ(QM384_Read_All_Channel(values, &error), 0);
    EXPECT_EQ(error, QM384_TX_ERROR);
    // The reply is not waited for when the request could not be sent.
    EXPECT_EQ(calls(), Calls{R"(WriteFile(port, "c09", null))"});
}

TEST_F(PlatformCalls, FailedReadIsAnRxError) {
    open_port();
    fake::fail("ReadFile");
    int16_t value = 42;
    uint8_t error = 0;
    EXPECT_EQ(QM384_Read_Channel(8, &value, &error), 0);
    EXPECT_EQ(error, QM384_RX_ERROR);
    // The caller's value is written only after a good reply, so it keeps its marker.
    EXPECT_EQ(value, 42);
}

} // namespace
