// The feed's ring and status: each sample comes back as the page and the API show it, also past
// the ring's turn, and the rate counts the good readings that arrived in the last seconds.
#include "service/feed.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace qm384::service {
namespace {

using namespace std::chrono_literals;
using acquisition::Sample;
using acquisition::Status;

Sample sample(Status status, std::chrono::nanoseconds time, std::chrono::nanoseconds elapsed,
              std::chrono::nanoseconds round_trip, std::uint8_t error, acquisition::Values values) {
    Sample s;
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(time));
    s.elapsed = elapsed;
    s.round_trip = round_trip;
    s.status = status;
    s.error = error;
    s.values = values;
    return s;
}

void expect_shown_alike(const Sample &out, const Sample &in) {
    EXPECT_EQ(out.time, in.time);
    EXPECT_EQ(out.elapsed, in.elapsed);
    EXPECT_EQ(out.round_trip, in.round_trip);
    EXPECT_EQ(out.status, in.status);
    EXPECT_EQ(out.error, in.error);
    EXPECT_EQ(out.values, in.values);
}

TEST(Feed, EverySampleComesBackAsItWasShown) {
    const Sample cases[] = {
        sample(Status::ok, 1766255904007123456ns, 456789012345ns, 1734567ns, 0,
               {0, 1, -1, 4095, -32768, 32767, 7, 8}),
        // The longest time-out there is (2^32 - 1 ms), and the last error code.
        sample(Status::failed, 1766255904007123000ns, 0ns, std::chrono::milliseconds(UINT32_MAX),
               255, {}),
        sample(Status::gone, 0ns, 31536000000000000ns, 0ns, 0, {}),
        // A clock set before 1970.
        sample(Status::ok, -1000000001ns, 1ns, 1ns, 0, {-2048, 2047, 0, 0, 0, 0, 0, 1}),
    };
    Feed feed("a", "/dev/null", "/dev/null");
    for (const Sample &s : cases)
        feed.add(s);
    const Snapshot all = feed.snapshot(0);
    ASSERT_EQ(all.entries.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(all.entries[k].seq, k + 1);
        expect_shown_alike(all.entries[k].sample, cases[k]);
    }
}

TEST(Feed, TheRingKeepsTheLastHourInOrderOnceItHasTurned) {
    Feed feed("a", "/dev/null", "/dev/null");
    const std::size_t total = history_capacity + 3;
    for (std::size_t k = 1; k <= total; ++k) {
        const auto v = static_cast<std::int16_t>(k % 4096);
        feed.add(sample(Status::ok, std::chrono::milliseconds(k), std::chrono::milliseconds(k), 1ms,
                        0, {v, v, v, v, v, v, v, v}));
    }
    const Snapshot all = feed.snapshot(0);
    ASSERT_EQ(all.entries.size(), history_capacity);
    EXPECT_EQ(all.last_seq, total);
    for (std::size_t k = 0; k < all.entries.size(); k += 997) {
        const std::size_t seq = k + 4;
        EXPECT_EQ(all.entries[k].seq, seq);
        EXPECT_EQ(all.entries[k].sample.elapsed, std::chrono::milliseconds(seq));
        EXPECT_EQ(all.entries[k].sample.values[7], static_cast<std::int16_t>(seq % 4096));
    }
    EXPECT_EQ(all.entries.back().seq, total);
    EXPECT_EQ(feed.snapshot(total - 2).entries.size(), 2u);
    const Snapshot piece = feed.snapshot(0, 10);
    ASSERT_EQ(piece.entries.size(), 10u);
    EXPECT_EQ(piece.entries.front().seq, 4u) << "the oldest held";
    EXPECT_EQ(piece.last_seq, total);
    EXPECT_EQ(feed.snapshot(total - 2, 10).entries.size(), 2u);
}

TEST(Feed, TheRateCountsTheGoodReadingsOfTheLastFiveSeconds) {
    struct Case {
        int good, failed, gone;
        double rate;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{10, 0, 0, 2}, Case{20, 7, 0, 4}, Case{3, 0, 2, 0.6},
                         Case{0, 5, 1, 0}}) {
        Feed feed("a", "/dev/null", "/dev/null");
        for (int k = 0; k < c.good; ++k)
            feed.add(sample(Status::ok, 1s, 1s, 1ms, 0, {}));
        for (int k = 0; k < c.failed; ++k)
            feed.add(sample(Status::failed, 1s, 1s, 1ms, 3, {}));
        for (int k = 0; k < c.gone; ++k)
            feed.add(sample(Status::gone, 1s, 1s, 0ns, 0, {}));
        const DeviceStatus status = feed.status();
        EXPECT_DOUBLE_EQ(status.rate, c.rate) << c.good << " good, " << c.failed << " failed";
        EXPECT_EQ(status.readings, static_cast<std::uint64_t>(c.good));
        EXPECT_EQ(status.failures, static_cast<std::uint64_t>(c.failed));
        EXPECT_EQ(feed.state(), device_state(status));
    }
}

TEST(Feed, ReadingsOlderThanFiveSecondsLeaveTheRate) {
    Feed feed("a", "/dev/null", "/dev/null");
    for (int k = 0; k < 10; ++k)
        feed.add(sample(Status::ok, 1s, 1s, 1ms, 0, {}));
    std::this_thread::sleep_for(5100ms);
    feed.add(sample(Status::ok, 1s, 1s, 1ms, 0, {}));
    EXPECT_DOUBLE_EQ(feed.status().rate, 0.2);
}

} // namespace
} // namespace qm384::service
