// The history's tiers: every reading as it came, then min/mean/max/count per channel over
// buckets of 1 s, 1 min and 1 h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qm384::service::history {

enum class Tier { raw, second, minute, hour };
constexpr std::array<Tier, 4> all_tiers = {Tier::raw, Tier::second, Tier::minute, Tier::hour};
constexpr std::array<Tier, 3> bucket_tiers = {Tier::second, Tier::minute, Tier::hour};

// "raw", "1s", "1m", "1h": as /api/history names it.
const char *tier_name(Tier tier);
// The store's table of the tier.
const char *tier_table(Tier tier);
// A bucket's width in ns; 0 for raw.
std::int64_t tier_width_ns(Tier tier);
// The start of the bucket that holds `time_ns` (UTC ns).
std::int64_t bucket_start(Tier tier, std::int64_t time_ns);

} // namespace qm384::service::history
