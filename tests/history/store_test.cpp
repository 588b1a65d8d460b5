// Readings written through the store and read back: raw rows as they came, each tier's buckets
// equal to what the raw rows give, buckets merged across commits and restarts, the finest tier
// that fits, rows past their keep time removed, and the queue's bound.
#include "service/history/rollup.h"
#include "tests/history/store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace qm384::service::history::testing {
namespace {

// 2026-06-01T10:59:58Z: the next minute and hour begin two seconds later.
constexpr std::int64_t base_ns = 1780311598LL * second_ns;

NamedChannel supply() {
    NamedChannel n;
    n.channel = 2;
    n.name = "supply";
    n.unit = "V";
    n.gain = 0.00505;
    n.offset = -0.25;
    n.decimals = 2;
    return n;
}

// Readings every 150 ms for 5 s on two converters, with a failure and a device gone among them.
std::vector<Given> readings() {
    std::vector<Given> out;
    for (int i = 0; i < 34; ++i) {
        Given g;
        g.converter = static_cast<std::size_t>(i % 2);
        g.time_ns = base_ns + i * 150'000'000LL + 7;
        for (int k = 0; k < 8; ++k)
            g.values[static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>((i * 37 + k * 511) % 4096);
        g.round_trip_us = 1000 + i;
        if (i == 9) {
            g.status = SampleStatus::failed;
            g.error = 3;
        }
        if (i == 20)
            g.status = SampleStatus::gone;
        out.push_back(g);
    }
    return out;
}

const std::vector<StoreConverter> converters = {{"bench-a", {supply()}}, {"bench-b", {}}};

// What a tier's buckets must hold, worked out from the readings alone.
std::map<std::int64_t, Bucket> expected_buckets(const std::vector<Given> &given,
                                                std::size_t converter, Tier tier) {
    std::map<std::int64_t, std::pair<Bucket, std::array<double, 8>>> sums;
    for (const Given &g : given) {
        if (g.converter != converter || g.status != SampleStatus::ok)
            continue;
        const std::int64_t w = tier_width_ns(tier);
        const std::int64_t start = g.time_ns / w * w;
        auto &[b, sum] = sums[start];
        for (std::size_t k = 0; k < 8; ++k) {
            double v = g.values[k];
            if (converter == 0 && k == 1)
                v = 0.00505 * g.values[k] - 0.25;
            b.min[k] = b.count ? std::min(b.min[k], v) : v;
            b.max[k] = b.count ? std::max(b.max[k], v) : v;
            sum[k] += v;
        }
        b.start_ns = start;
        ++b.count;
    }
    std::map<std::int64_t, Bucket> out;
    for (auto &[start, entry] : sums) {
        for (std::size_t k = 0; k < 8; ++k)
            entry.first.mean[k] = entry.second[k] / static_cast<double>(entry.first.count);
        out[start] = entry.first;
    }
    return out;
}

void expect_tiers_hold(const std::string &path, const std::vector<Given> &given) {
    std::string why;
    const std::optional<Reader> reader = Reader::open(path, why);
    ASSERT_TRUE(reader) << why;
    EXPECT_EQ(reader->converters(), (std::vector<std::string>{"bench-a", "bench-b"}));
    for (std::size_t c = 0; c < converters.size(); ++c) {
        const std::string &name = converters[c].name;
        std::vector<Given> mine;
        for (const Given &g : given)
            if (g.converter == c)
                mine.push_back(g);
        const std::vector<RawRow> raw = all_raw(*reader, name);
        ASSERT_EQ(raw.size(), mine.size()) << name;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(raw[i].time_ns, mine[i].time_ns);
            EXPECT_EQ(raw[i].uncertainty_us, mine[i].round_trip_us / 2);
            EXPECT_EQ(raw[i].status, mine[i].status);
            EXPECT_EQ(raw[i].error, mine[i].error);
            if (mine[i].status == SampleStatus::ok) {
                EXPECT_EQ(raw[i].values, mine[i].values);
            }
        }
        for (const Tier tier : bucket_tiers) {
            const std::map<std::int64_t, Bucket> expected = expected_buckets(given, c, tier);
            const std::vector<Bucket> got = all_buckets(*reader, name, tier);
            ASSERT_EQ(got.size(), expected.size()) << name << " " << tier_name(tier);
            for (const Bucket &b : got) {
                const Bucket &e = expected.at(b.start_ns);
                EXPECT_EQ(b.count, e.count) << tier_name(tier);
                EXPECT_EQ(b.min, e.min) << tier_name(tier);
                EXPECT_EQ(b.max, e.max) << tier_name(tier);
                for (std::size_t k = 0; k < 8; ++k)
                    EXPECT_NEAR(b.mean[k], e.mean[k], 1e-9 * std::max(1.0, std::abs(e.mean[k])));
            }
        }
        const std::optional<std::vector<NamedChannel>> named = reader->channels(name);
        ASSERT_TRUE(named);
        ASSERT_EQ(named->size(), converters[c].named.size());
        if (c == 0) {
            EXPECT_EQ((*named)[0].name, supply().name);
            EXPECT_EQ((*named)[0].gain, supply().gain);
        }
    }
}

TEST(Store, EachTierHoldsWhatTheReadingsGive) {
    Folder folder;
    const std::vector<Given> given = readings();
    const StoreLife life = write_all(folder.file("h.sqlite"), converters, given);
    EXPECT_EQ(life.journal, "");
    expect_tiers_hold(folder.file("h.sqlite"), given);
}

// Each restart, and each commit, adds its part to the buckets already there.
TEST(Store, BucketsGrowAcrossCommitsAndRestarts) {
    Folder folder;
    const std::vector<Given> given = readings();
    const std::size_t cuts[] = {0, 5, 6, 19, given.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
        write_all(folder.file("h.sqlite"), converters,
                  std::vector<Given>(given.begin() + static_cast<long>(cuts[i]),
                                     given.begin() + static_cast<long>(cuts[i + 1])));
    expect_tiers_hold(folder.file("h.sqlite"), given);
}

TEST(Store, ChoosesTheFinestTierThatFits) {
    Folder folder;
    std::vector<Given> given;
    // Two hours at 10 readings a second.
    for (std::int64_t i = 0; i < 72000; ++i)
        given.push_back({0, base_ns + i * 100'000'000LL});
    write_all(folder.file("h.sqlite"), converters, given);
    std::string why;
    const std::optional<Reader> reader = Reader::open(folder.file("h.sqlite"), why);
    ASSERT_TRUE(reader) << why;
    struct Case {
        std::int64_t span_s;
        std::size_t points;
        Tier tier;
    };
    const Case cases[] = {{60, 600, Tier::raw},      {60, 599, Tier::second},
                          {60, 60, Tier::second},    {3600, 60, Tier::minute},
                          {7200, 121, Tier::minute}, {7200, 100, Tier::hour},
                          {7200, 1, Tier::hour}};
    for (const Case &c : cases) {
        // From a bucket's start, so that the buckets in the range are exactly span / width.
        const TimeRange range{base_ns + 2 * second_ns,
                              base_ns + 2 * second_ns + c.span_s * second_ns};
        EXPECT_EQ(tier_name(reader->choose_tier("bench-a", range, c.points)),
                  std::string(tier_name(c.tier)))
            << c.span_s << " s in " << c.points << " points";
    }
}

// Where the finer tiers have been removed, a coarser one that still holds the range answers.
TEST(Store, ChoosesATierThatStillHoldsTheRange) {
    Folder folder;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t start =
        (now_ns - 5 * 3600 * second_ns) / (3600 * second_ns) * (3600 * second_ns);
    std::vector<Given> given;
    for (std::int64_t i = 0; i < 120; ++i)
        given.push_back({0, start + i * 60 * second_ns});
    StoreSettings settings = keep_everything();
    settings.keep.raw = std::chrono::seconds(1);
    settings.keep.second = std::chrono::seconds(1);
    write_all(folder.file("h.sqlite"), converters, given, settings);
    std::string why;
    const std::optional<Reader> reader = Reader::open(folder.file("h.sqlite"), why);
    ASSERT_TRUE(reader) << why;
    ASSERT_TRUE(all_raw(*reader, "bench-a").empty());
    ASSERT_TRUE(all_buckets(*reader, "bench-a", Tier::second).empty());
    const TimeRange range{start, start + 2 * 3600 * second_ns};
    EXPECT_STREQ(tier_name(reader->choose_tier("bench-a", range, 1000)), "1m");
    EXPECT_STREQ(tier_name(reader->choose_tier("bench-a", range, 100)), "1h");
}

TEST(Store, RemovesRowsPastTheirKeepTime) {
    Folder folder;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    std::vector<Given> old;
    for (std::int64_t i = 0; i < 60; ++i)
        old.push_back({0, now_ns - 7200 * second_ns + i * second_ns});
    StoreSettings settings = keep_everything();
    settings.keep.raw = std::chrono::hours(1);
    settings.retention_step = 7;
    settings.period = std::chrono::milliseconds(10);
    settings.path = folder.file("h.sqlite");
    std::ostringstream journal;
    {
        Store store(settings, converters, journal);
        for (const Given &g : old)
            store.add(0, sample_of(g));
        // A new reading now and then keeps the commits, and the steps after them, coming. Until
        // one of them is in the file the old rows may not be either: an empty store is no sign.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            store.add(1, sample_of({1, now_ns}));
            std::string why;
            const std::optional<Reader> reader = Reader::open(settings.path, why);
            if ((reader && !all_raw(*reader, "bench-b").empty() &&
                 all_raw(*reader, "bench-a").empty()) ||
                std::chrono::steady_clock::now() > bound)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string why;
    const std::optional<Reader> reader = Reader::open(settings.path, why);
    ASSERT_TRUE(reader) << why;
    EXPECT_TRUE(all_raw(*reader, "bench-a").empty());
    // The buckets' keep times are longer: they stay.
    EXPECT_EQ(all_buckets(*reader, "bench-a", Tier::second).size(), old.size());
    std::set<std::int64_t> hours;
    for (const Given &g : old)
        hours.insert(g.time_ns / (3600 * second_ns));
    EXPECT_EQ(all_buckets(*reader, "bench-a", Tier::hour).size(), hours.size());
}

TEST(Store, CountsWhatAFullQueueDrops) {
    Folder folder;
    StoreSettings settings = keep_everything();
    settings.queue_limit = 10;
    settings.period = std::chrono::hours(1);
    settings.path = folder.file("h.sqlite");
    std::ostringstream journal;
    StoreStatus status;
    {
        Store store(settings, converters, journal);
        // The writer's first pass opens the file at once; from then on it waits its period (an
        // hour), so everything added stays queued until the end.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!store.status().writing && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(store.status().writing) << store.status().problem;
        for (std::int64_t i = 0; i < 15; ++i)
            store.add(0, sample_of({0, base_ns + i * second_ns}));
        status = store.status();
    }
    EXPECT_EQ(status.dropped, 5u);
    std::string why;
    const std::optional<Reader> reader = Reader::open(folder.file("h.sqlite"), why);
    ASSERT_TRUE(reader) << why;
    EXPECT_EQ(all_raw(*reader, "bench-a").size(), 10u);
}

} // namespace
} // namespace qm384::service::history::testing
