// ReadFile and WriteFile of the POSIX platform layer keep the Win32 meaning
// of COMMTIMEOUTS; a pseudo-terminal plays the device.
#include "driver/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace qm384;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Opens a pseudo-terminal pair for a test and gives its slave name to the platform layer, so bytes
// written to master arrive at port as if from a serial device. A test sets its time-outs first,
// then sends from the master side and reads through port, or the reverse. Helper threads use the
// fixture's members, so they must be joined before the test body ends.
class PosixTransfers : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[64];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios raw;
        tcgetattr(slave, &raw);
        // Without raw mode the terminal would hold input until a newline, so a bare "abc" would
        // not reach the reader.
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        port = platform::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     0, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        platform::CloseHandle(port);
        // The hang-up test closes master itself and leaves -1 here, which prevents a second close
        // of the same number.
        if (master >= 0)
            close(master);
        close(slave);
    }
    // Order of the values: read interval, read multiplier, read constant, write multiplier, write
    // constant, with times in milliseconds.
    void set_timeouts(COMMTIMEOUTS t) { ASSERT_TRUE(platform::SetCommTimeouts(port, &t)); }
    void device_sends(const std::string &bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sends bytes from the device after a pause, while the test reads.
    std::thread device_sends_later(std::string bytes, milliseconds pause) {
        // The thread owns copies of bytes and pause, since the arguments are gone once this
        // function returns.
        return std::thread([this, bytes, pause] {
            std::this_thread::sleep_for(pause);
            device_sends(bytes);
        });
    }
    struct Read {
        BOOL ok;
        std::string bytes;
        milliseconds took;
    };
    // The buffer limits n to 64.
    Read read(DWORD n) {
        char buffer[64] = {};
        DWORD done = 99;
        const auto start = Clock::now();
        const BOOL ok = platform::ReadFile(port, buffer, n, &done, nullptr);
        return {ok, std::string(buffer, done),
                std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
    }

    int master = -1;
    int slave = -1;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(PosixTransfers, AllZeroWaitsForEveryByte) {
    set_timeouts({0, 0, 0, 0, 0});
    device_sends("abc");
    std::thread later = device_sends_later("defgh", milliseconds(150));
    const Read r = read(8);
    later.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "abcdefgh");
}

TEST_F(PosixTransfers, IntervalEndsAReadAfterAGap) {
    set_timeouts({100, 0, 0, 0, 0});
    device_sends("abc");
    std::thread later = device_sends_later("z", milliseconds(1000));
    const Read r = read(17);
    later.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "abc");
    EXPECT_GE(r.took, milliseconds(100));
    EXPECT_EQ(read(1).bytes, "z")
        << "the gap ended it, not the late byte: it waits for the next read";
}

TEST_F(PosixTransfers, TotalIsMultiplierTimesLengthPlusConstant) {
    set_timeouts({0, 10, 50, 0, 0});
    const Read r = read(17); // 10 x 17 + 50 = 220 ms
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "");
    EXPECT_GE(r.took, milliseconds(220));
}

TEST_F(PosixTransfers, HangUpFailsAWaitingRead) {
    set_timeouts({0, 0, 0, 0, 0});
    std::thread hang_up([this] {
        std::this_thread::sleep_for(milliseconds(50));
        close(master);
        master = -1;
    });
    // With no time limit and no bytes sent, only the hang-up can end this read.
    const Read r = read(17);
    hang_up.join();
    EXPECT_FALSE(r.ok);
}

TEST_F(PosixTransfers, WriteHandsEveryByteToTheLine) {
    set_timeouts({0, 0, 0, 0, 100});
    DWORD done = 0;
    EXPECT_TRUE(platform::WriteFile(port, "c09", 3, &done, nullptr));
    EXPECT_EQ(done, 3u);
    char got[4] = {};
    // The global scope is needed because the fixture's own read hides the POSIX one.
    EXPECT_EQ(::read(master, got, 3), 3);
    EXPECT_STREQ(got, "c09");
}

} // namespace
