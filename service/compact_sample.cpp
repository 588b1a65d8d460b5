#include "service/compact_sample.h"

#include <algorithm>

namespace qm384::service {
namespace {

constexpr unsigned round_trip_bits = 54;
constexpr std::uint64_t round_trip_mask = (std::uint64_t{1} << round_trip_bits) - 1;
constexpr unsigned error_shift = round_trip_bits;
constexpr unsigned status_shift = round_trip_bits + 8;

template <typename Duration> std::int64_t ns(Duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

} // namespace

CompactSample::CompactSample(const acquisition::Sample &s)
    : time_ns_(ns(s.time.time_since_epoch())), elapsed_ns_(ns(s.elapsed)),
      packed_(std::min<std::uint64_t>(
                  static_cast<std::uint64_t>(std::max<std::int64_t>(ns(s.round_trip), 0)),
                  round_trip_mask) |
              std::uint64_t{s.error} << error_shift |
              static_cast<std::uint64_t>(s.status) << status_shift),
      values_(s.values) {}

acquisition::Sample CompactSample::sample() const {
    acquisition::Sample s;
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(time_ns_)));
    s.elapsed = acquisition::Nanoseconds(elapsed_ns_);
    s.round_trip = acquisition::Nanoseconds(static_cast<std::int64_t>(packed_ & round_trip_mask));
    s.error = static_cast<std::uint8_t>(packed_ >> error_shift);
    s.status = static_cast<acquisition::Status>(packed_ >> status_shift);
    s.values = values_;
    return s;
}

} // namespace qm384::service
