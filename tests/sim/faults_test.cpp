#include "sim/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace qm384::sim;
using Bytes = std::vector<std::uint8_t>;

TEST(ParseFault, KnowsEveryKind) {
    const struct {
        const char *text;
        FaultKind kind;
        std::uint32_t amount;
    } cases[] = {
        {"bad-checksum", FaultKind::bad_checksum, 0},
        {"short", FaultKind::short_reply, 0},
        {"split:40", FaultKind::split, 40},
        {"late:250", FaultKind::late, 250},
        {"silence", FaultKind::silence, 0},
        {"extra:3", FaultKind::extra, 3},
        {"hangup", FaultKind::hangup, 0},
        {"garbage:0", FaultKind::garbage, 0},
        {"trickle:5", FaultKind::trickle, 5},
    };
    for (const auto &c : cases) {
        const std::optional<Fault> f = parse_fault(c.text);
        ASSERT_TRUE(f.has_value()) << c.text;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->amount, c.amount) << c.text;
    }
}

// Names are case-sensitive. "late" needs an amount, while "short" and "hangup" refuse one, even an
// empty one after the colon. An amount is digits alone, with no unit or sign, and 99999999999 does
// not fit its 32 bits.
TEST(ParseFault, RefusesWhatItDoesNotKnow) {
    for (const char *text : {"", "none", "Short", "late", "late:", "late:x", "late:5ms", "late:-1",
                             "short:3", "extra:99999999999", "hangup:"})
        EXPECT_FALSE(parse_fault(text).has_value()) << text;
}

// Takes the schedule by value and asks it n times, so the caller's copy does not advance. The
// character at index k stands for request k + 1: 'F' for a fault, '.' for a good answer.
std::string pattern(FaultSchedule s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k)
        r += s.next() ? 'F' : '.';
    return r;
}

TEST(FaultSchedule, ByDefaultEveryRequestIsFaulty) {
    EXPECT_EQ(pattern(FaultSchedule(0, 1, 1.0, 1), 5), "FFFFF");
}

TEST(FaultSchedule, FirstRequestsAreAnsweredWell) {
    EXPECT_EQ(pattern(FaultSchedule(3, 1, 1.0, 1), 7), "...FFFF");
}

// Counting starts after the good first requests: with 2 of them and every 3rd faulty, the faults
// fall on requests 5, 8 and 11.
TEST(FaultSchedule, EveryKthRequestAfterThat) {
    EXPECT_EQ(pattern(FaultSchedule(0, 3, 1.0, 1), 9), "..F..F..F");
    EXPECT_EQ(pattern(FaultSchedule(2, 3, 1.0, 1), 11), "....F..F..F");
}

// The fifth argument caps the total. With one good request, every 2nd faulty and a limit of 2,
// requests 3 and 5 fail and request 7 no longer does.
TEST(FaultSchedule, NoMoreFaultsThanTheLimit) {
    EXPECT_EQ(pattern(FaultSchedule(0, 1, 1.0, 1, 1), 4), "F...");
    EXPECT_EQ(pattern(FaultSchedule(1, 2, 1.0, 1, 2), 8), "..F.F...");
}

TEST(FaultSchedule, RateZeroNeverAndRateOneAlways) {
    EXPECT_EQ(pattern(FaultSchedule(0, 1, 0.0, 7), 6), "......");
    EXPECT_EQ(pattern(FaultSchedule(1, 1, 1.0, 7), 6), ".FFFFF");
}

// A rate of 0.25 over 4000 requests gives about 1000 faults, and the bounds allow 150 either way.
// The seed is fixed, so the count is the same on each run and cannot fail by chance.
TEST(FaultSchedule, RateIsSeededAndReproducible) {
    const std::string a = pattern(FaultSchedule(0, 1, 0.25, 42), 4000);
    EXPECT_EQ(a, pattern(FaultSchedule(0, 1, 0.25, 42), 4000));
    EXPECT_NE(a, pattern(FaultSchedule(0, 1, 0.25, 43), 4000));
    const auto faults = std::count(a.begin(), a.end(), 'F');
    EXPECT_GT(faults, 850);
    EXPECT_LT(faults, 1150);
}

TEST(FaultSchedule, RateAppliesOnlyAfterTheFirstRequests) {
    const std::string a = pattern(FaultSchedule(10, 2, 0.5, 9), 1010);
    EXPECT_EQ(a.substr(0, 10), "..........");
    for (std::size_t k = 10; k < a.size(); k += 2)
        EXPECT_EQ(a[k], '.') << k; // request k+1: odd distance from the first ten
    const auto faults = std::count(a.begin(), a.end(), 'F');
    EXPECT_GT(faults, 200);
    EXPECT_LT(faults, 300);
}

// A well-formed single-channel reply: the value 5, high byte first, then the check byte 0x00 +
// 0x05.
const Bytes frame = {0x00, 0x05, 0x05};

TEST(PlanReply, PacedReplyFollowsTheRequestAtTheLineRate) {
    const Transmission t = plan_reply(frame, Fault{}, false);
    EXPECT_EQ(t.bytes, frame);
    // Three byte times for the request to arrive and one for the first reply byte to be sent.
    EXPECT_EQ(t.first_ns, 4 * byte_time_ns);
    EXPECT_EQ(t.interval_ns, byte_time_ns);
    EXPECT_FALSE(t.hangup);
    // 3 request bytes and 17 reply bytes: 20 byte times, 1.736 ms.
    const Transmission all = plan_reply(Bytes(17, 0), Fault{}, false);
    // Seventeen bytes have 16 gaps between them, so the last one is complete at 4 + 16 = 20 byte
    // times.
    const std::int64_t last = all.first_ns + 16 * all.interval_ns;
    EXPECT_EQ(last, 20 * byte_time_ns);
    EXPECT_NEAR(static_cast<double>(last), 1736111.0, 1000.0);
}

TEST(PlanReply, InstantReplyIsOneWriteAtOnce) {
    const Transmission t = plan_reply(frame, Fault{}, true);
    EXPECT_EQ(t.bytes, frame);
    EXPECT_EQ(t.first_ns, 0);
    EXPECT_EQ(t.interval_ns, 0);
}

TEST(PlanReply, FaultsChangeBytesAndTimes) {
    // The last byte is raised by one modulo 256: 5 becomes 6, and 0xFF wraps to 0, so it is wrong
    // in either case.
    EXPECT_EQ(plan_reply(frame, {FaultKind::bad_checksum, 0}, true).bytes, (Bytes{0, 5, 6}));
    EXPECT_EQ(plan_reply({0, 0xFF, 0xFF}, {FaultKind::bad_checksum, 0}, true).bytes,
              (Bytes{0, 0xFF, 0}));
    EXPECT_EQ(plan_reply(frame, {FaultKind::short_reply, 0}, true).bytes, (Bytes{0, 5}));
    EXPECT_TRUE(plan_reply(frame, {FaultKind::silence, 0}, true).bytes.empty());
    EXPECT_EQ(plan_reply(frame, {FaultKind::extra, 2}, true).bytes, (Bytes{0, 5, 5, 0xAA, 0xAA}));
    EXPECT_EQ(plan_reply(frame, {FaultKind::garbage, 2}, true).bytes, (Bytes{0x55, 0x55, 0, 5, 5}));

    const Transmission late = plan_reply(frame, {FaultKind::late, 30}, false);
    EXPECT_EQ(late.bytes, frame);
    // The lateness is in milliseconds and comes on top of the normal pacing; in the instant case
    // below it is the whole delay.
    EXPECT_EQ(late.first_ns, 4 * byte_time_ns + 30000000);
    EXPECT_EQ(plan_reply(frame, {FaultKind::late, 30}, true).first_ns, 30000000);

    const Transmission split = plan_reply(frame, {FaultKind::split, 40}, true);
    EXPECT_EQ(split.bytes, frame);
    // The bytes stay as they are; the 40 ms pause is carried in a field of its own.
    EXPECT_EQ(split.last_delay_ns, 40000000);

    const Transmission trickle = plan_reply(frame, {FaultKind::trickle, 5}, true);
    EXPECT_EQ(trickle.bytes, frame);
    EXPECT_EQ(trickle.interval_ns, 5000000);
    // The first byte waits for the 5 ms interval too, even though an instant reply would otherwise
    // start at 0.
    EXPECT_EQ(trickle.first_ns, 5000000);

    const Transmission hangup = plan_reply(frame, {FaultKind::hangup, 0}, true);
    // Silence has no bytes either, so a hangup has to be read from the flag.
    EXPECT_TRUE(hangup.hangup);
    EXPECT_TRUE(hangup.bytes.empty());
}

} // namespace
