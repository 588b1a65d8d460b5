#include "tests/history/store_fixture.h"

#include <chrono>
#include <limits>
#include <random>

namespace qm384::service::history::testing {

Folder::Folder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("qm384-history-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Sample sample_of(const Given &g) {
    Sample s;
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(g.time_ns)));
    s.round_trip = std::chrono::microseconds(g.round_trip_us);
    s.status = g.status;
    s.error = g.error;
    s.values = g.values;
    return s;
}

StoreSettings keep_everything() {
    StoreSettings s;
    s.keep = config::Keep{std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return s;
}

StoreLife write_all(const std::string &path, const std::vector<StoreConverter> &converters,
                    const std::vector<Given> &readings, StoreSettings settings) {
    std::ostringstream journal;
    settings.path = path;
    StoreLife life;
    {
        Store store(settings, converters, journal);
        for (const Given &g : readings)
            store.add(g.converter, sample_of(g));
        life.status = store.status();
    }
    life.journal = journal.str();
    return life;
}

std::vector<RawRow> all_raw(const Reader &reader, const std::string &converter) {
    std::vector<RawRow> out;
    reader.raw(converter,
               {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
               [&](const RawRow &r) {
                   out.push_back(r);
                   return true;
               });
    return out;
}

std::vector<Bucket> all_buckets(const Reader &reader, const std::string &converter, Tier tier) {
    std::vector<Bucket> out;
    reader.buckets(
        converter, tier,
        {std::numeric_limits<std::int64_t>::min() / 2, std::numeric_limits<std::int64_t>::max()},
        [&](const Bucket &b) {
            out.push_back(b);
            return true;
        });
    return out;
}

} // namespace qm384::service::history::testing
