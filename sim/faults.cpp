#include "sim/faults.h"

#include <charconv>

namespace qm384::sim {

std::optional<Fault> parse_fault(std::string_view text) {
    struct Name {
        std::string_view name;
        FaultKind kind;
        bool amount;
    };
    static constexpr Name names[] = {
        {"bad-checksum", FaultKind::bad_checksum, false},
        {"short", FaultKind::short_reply, false},
        {"split", FaultKind::split, true},
        {"late", FaultKind::late, true},
        {"silence", FaultKind::silence, false},
        {"extra", FaultKind::extra, true},
        {"hangup", FaultKind::hangup, false},
        {"garbage", FaultKind::garbage, true},
        {"trickle", FaultKind::trickle, true},
    };
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const Name &n : names) {
        if (n.name != name)
            continue;
        // The kind fixes whether an amount must follow: "short:3" and "late" both give nothing.
        if (!n.amount)
            return colon == std::string_view::npos ? std::optional<Fault>(Fault{n.kind, 0})
                                                   : std::nullopt;
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view number = text.substr(colon + 1);
        std::uint32_t amount = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), amount);
        // The number must fill the rest: "late:", "late:5x", "late:-1" and values above 4294967295
        // give nothing, while "late:0" is taken.
        if (error != std::errc() || end != number.data() + number.size() || number.empty())
            return std::nullopt;
        return Fault{n.kind, amount};
    }
    return std::nullopt;
}

// An every of 0 is taken as 1, since next() divides by it.
FaultSchedule::FaultSchedule(std::uint64_t after, std::uint64_t every, double rate,
                             std::uint64_t seed, std::uint64_t limit)
    : after_(after), every_(every == 0 ? 1 : every), rate_(rate), random_(seed), limit_(limit) {}

bool FaultSchedule::next() {
    ++seen_;
    // With after = 2 and every = 3, requests 5, 8 and 11 qualify. A request turned away here draws
    // no random number, so the draws depend on the qualifying ones alone.
    if (given_ == limit_ || seen_ <= after_ || (seen_ - after_) % every_ != 0)
        return false;
    if (rate_ <= 0.0)
        return false;
    // 53 random bits as a fraction in [0, 1): the same on every platform, which
    // std::uniform_real_distribution does not promise.
    if (rate_ < 1.0 && static_cast<double>(random_() >> 11) * 0x1.0p-53 >= rate_)
        return false;
    ++given_;
    return true;
}

Transmission plan_reply(std::vector<std::uint8_t> frame, Fault fault, bool instant) {
    constexpr std::int64_t ns_per_ms = 1000000;
    Transmission t;
    t.first_ns = instant ? 0 : 4 * byte_time_ns; // 3 request bytes, then the first reply byte
    t.interval_ns = instant ? 0 : byte_time_ns;
    switch (fault.kind) {
    case FaultKind::none:
        break;
    case FaultKind::bad_checksum:
        // The frame must hold at least one byte, here and for short_reply. The addition wraps,
        // 0xFF becoming 0x00, so the result always differs from the byte it replaces.
        frame.back() = static_cast<std::uint8_t>(frame.back() + 1);
        break;
    case FaultKind::short_reply:
        frame.pop_back();
        break;
    case FaultKind::split:
        t.last_delay_ns = fault.amount * ns_per_ms;
        break;
    case FaultKind::late:
        t.first_ns += fault.amount * ns_per_ms;
        break;
    case FaultKind::silence:
        frame.clear();
        break;
    case FaultKind::extra:
        frame.insert(frame.end(), fault.amount, 0xAA);
        break;
    case FaultKind::hangup:
        frame.clear();
        t.hangup = true;
        break;
    case FaultKind::garbage:
        frame.insert(frame.begin(), fault.amount, 0x55);
        break;
    case FaultKind::trickle:
        t.interval_ns = fault.amount * ns_per_ms;
        // The first byte waits one interval as well: paced, trickle:5 gives 3 * 86805 + 5000000 =
        // 5260415 ns.
        t.first_ns = (instant ? 0 : 3 * byte_time_ns) + t.interval_ns;
        break;
    }
    t.bytes = std::move(frame);
    return t;
}

} // namespace qm384::sim
