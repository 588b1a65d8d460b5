// Misbehaving on purpose: which fault, to which requests, and the bytes and
// times of a reply that it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace qm384::sim {

enum class FaultKind {
    none,
    bad_checksum,
    short_reply,
    split,
    late,
    silence,
    extra,
    hangup,
    garbage,
    trickle
};

struct Fault {
    FaultKind kind = FaultKind::none;
    std::uint32_t amount =
        0; // milliseconds for split, late and trickle, bytes for extra and garbage
};

// "bad-checksum", "short", "split:MS", "late:MS", "silence", "extra:N", "hangup", "garbage:N",
// "trickle:MS"; nothing for anything else.
std::optional<Fault> parse_fault(std::string_view text);

// Decides, request by request in order, whether the fault applies: never to the
// first `after` requests, then to every `every`-th one (every = 1: all of them),
// and of those to each with probability `rate`, drawn from a generator seeded
// with `seed` so that a run can be repeated; `limit` faults at the most.
class FaultSchedule {
  public:
    FaultSchedule() = default;
    FaultSchedule(std::uint64_t after, std::uint64_t every, double rate, std::uint64_t seed,
                  std::uint64_t limit = UINT64_MAX);

    // For the next request.
    bool next();

  private:
    std::uint64_t after_ = 0;
    std::uint64_t every_ = 1;
    double rate_ = 1.0;
    std::mt19937_64 random_;
    std::uint64_t limit_ = UINT64_MAX;
    std::uint64_t seen_ = 0;
    std::uint64_t given_ = 0;
};

// The duration of one byte on a 115200 baud 8N1 line: 10 bits.
constexpr std::int64_t byte_time_ns = 10 * 1000000000LL / 115200;

// How a reply goes out, counted from the moment its request was complete:
// byte k is written at first_ns + k * interval_ns, the last byte last_delay_ns
// later still; interval_ns and last_delay_ns 0 mean all bytes in one write at
// first_ns. A hang-up replaces the reply.
struct Transmission {
    std::vector<std::uint8_t> bytes;
    std::int64_t first_ns = 0;
    std::int64_t interval_ns = 0;
    std::int64_t last_delay_ns = 0;
    bool hangup = false;
};

// The transmission of a reply frame under a fault (FaultKind::none: well
// formed). Paced, the reply starts as if the 3 request bytes were still on the
// line and each byte takes one byte time; instant, it goes out in one write.
Transmission plan_reply(std::vector<std::uint8_t> frame, Fault fault, bool instant);

} // namespace qm384::sim
