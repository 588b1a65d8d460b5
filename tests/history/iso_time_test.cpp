// The times that /api/history and qm384 export take.
#include "service/history/iso_time.h"

#include <gtest/gtest.h>

namespace qm384::service::history {
namespace {

constexpr std::int64_t s = 1'000'000'000;

TEST(IsoTime, ReadsTheFormsOfIso8601) {
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"1970-01-01", 0},
        {"2027-01-05", 1799107200 * s},
        {"2027-01-05T22:00Z", (1799107200 + 22 * 3600) * s},
        {"2027-01-05T22:00:07Z", (1799107200 + 22 * 3600 + 7) * s},
        {"2027-01-05T22:00:07.25Z", (1799107200 + 22 * 3600 + 7) * s + 250'000'000},
        {"2027-01-05T22:00:07.000000001Z", (1799107200 + 22 * 3600 + 7) * s + 1},
        {"2027-01-05T23:30:00+01:30", (1799107200 + 22 * 3600) * s},
        {"2027-01-05T20:00:00-02:00", (1799107200 + 22 * 3600) * s},
        {"2024-02-29", 1709164800 * s},
        {"1969-12-31T23:59:59Z", -s},
        {"2023-02-29", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"2027-01-05T24:00Z", std::nullopt},
        {"2027-01-05T22:00", std::nullopt}, // a time without a zone says nothing certain
        {"2027-01-05 22:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, ns] : cases)
        EXPECT_EQ(parse_iso_time(text), ns) << text;
}

TEST(IsoTime, WritesUtcWithMilliseconds) {
    EXPECT_EQ(iso_time_text((1799107200 + 22 * 3600 + 7) * s + 250'999'999),
              "2027-01-05T22:00:07.250Z");
}

} // namespace
} // namespace qm384::service::history
