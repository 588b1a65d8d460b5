// Calls from several threads at once, which a program should not make but a
// window or a script does by mistake: four threads read while a fifth closes
// and reopens the port. Every call ends, each reply goes to the thread that
// asked for it, and a read that finds the port closed fails as after any close.
#include "tests/support/readings.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace support;

constexpr uint32_t timeout_ms = 500;
// Rounds of close and open, for at most a few seconds: far fewer under valgrind.
constexpr int reopen_rounds = 300;
constexpr std::chrono::seconds reopen_for{3};
constexpr int readers = 4;
// Far beyond the whole run: only a call that never returns takes this long.
constexpr std::chrono::seconds hang_after{60};

// Ends the test program when the run has not ended in time: a call that
// never returns cannot be joined.
class Watchdog {
  public:
    Watchdog()
        : thread([this] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, hang_after, [this] { return done; })) {
                  std::fprintf(stderr, "a call has not returned after %lld s\n",
                               static_cast<long long>(hang_after.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        thread.join();
    }

  private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

// What is wrong with a read of channel (0: all), or nothing.
std::string fault_of(const Reading &r, uint8_t channel) {
    Values expected = untouched_values;
    if (channel == 0)
        expected = sim_values;
    else
        expected[0] = sim_values[channel - 1];
    std::string values;
    for (int16_t v : r.values)
        values += " " + std::to_string(v);
    const std::string seen = "channel " + std::to_string(channel) + ": result " +
                             std::to_string(r.result) + ", error " + std::to_string(r.error) +
                             ", values" + values;
    if (r.result == 1)
        return r.error == QM384_NO_ERROR && r.values == expected ? "" : seen;
    // The port was closed when the read began.
    return r.result == 0 && r.error == QM384_TX_ERROR && r.values == untouched_values ? "" : seen;
}

struct ReaderResult {
    int replies = 0;
    std::string fault; // the first one seen
};

TEST(Threads, ReadsWhileAnotherThreadClosesAndReopensEndAndKeepTheirReplies) {
    SimProcess sim(sim_options({}));
    ASSERT_EQ(QM384_Open(sim_port, timeout_ms), 1);
    Watchdog watchdog;
    std::atomic<bool> reopening{true};
    std::vector<ReaderResult> results(readers);
    std::vector<std::thread> threads;
    for (int k = 0; k < readers; ++k) {
        threads.emplace_back([&, k] {
            ReaderResult &mine = results[k];
            for (unsigned n = static_cast<unsigned>(k); reopening; ++n) {
                const uint8_t channel = static_cast<uint8_t>(n % 9);
                const Reading r = read_channels(channel);
                mine.replies += r.result == 1;
                const std::string fault = fault_of(r, channel);
                if (mine.fault.empty())
                    mine.fault = fault;
            }
        });
    }
    std::string reopen_fault;
    const auto reopen_until = std::chrono::steady_clock::now() + reopen_for;
    for (int round = 0; round < reopen_rounds && std::chrono::steady_clock::now() < reopen_until;
         ++round) {
        const int closed = QM384_Close();
        std::this_thread::yield();
        const int opened = QM384_Open(sim_port, timeout_ms);
        if ((closed != 1 || opened != 1) && reopen_fault.empty())
            reopen_fault = "round " + std::to_string(round) + ": close " + std::to_string(closed) +
                           ", open " + std::to_string(opened);
    }
    reopening = false;
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(reopen_fault, "");
    for (int k = 0; k < readers; ++k) {
        EXPECT_EQ(results[k].fault, "") << "reader " << k;
        EXPECT_GT(results[k].replies, 0) << "reader " << k << " never read the converter";
    }
    EXPECT_EQ(QM384_Close(), 1);
}

} // namespace
