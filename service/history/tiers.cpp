#include "service/history/tiers.h"

namespace qm384::service::history {

const char *tier_name(Tier tier) {
    switch (tier) {
    case Tier::raw:
        return "raw";
    case Tier::second:
        return "1s";
    case Tier::minute:
        return "1m";
    case Tier::hour:
        break;
    }
    return "1h";
}

const char *tier_table(Tier tier) {
    switch (tier) {
    case Tier::raw:
        return "raw";
    case Tier::second:
        return "bucket_1s";
    case Tier::minute:
        return "bucket_1m";
    case Tier::hour:
        break;
    }
    return "bucket_1h";
}

std::int64_t tier_width_ns(Tier tier) {
    constexpr std::int64_t s = 1'000'000'000;
    switch (tier) {
    case Tier::raw:
        return 0;
    case Tier::second:
        return s;
    case Tier::minute:
        return 60 * s;
    case Tier::hour:
        break;
    }
    return 3600 * s;
}

std::int64_t bucket_start(Tier tier, std::int64_t time_ns) {
    const std::int64_t w = tier_width_ns(tier);
    if (w == 0)
        return time_ns;
    // Floor, also before 1970.
    const std::int64_t q = time_ns / w - (time_ns % w < 0 ? 1 : 0);
    return q * w;
}

} // namespace qm384::service::history
