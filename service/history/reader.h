// The history read back, read-only (also while the service writes it): the converters in the
// file, their named channels, and each tier's rows over a time range.
#pragma once

#include "service/history/database.h"
#include "service/history/reading.h"
#include "service/history/rollup.h"
#include "service/history/tiers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm384::service::history {

struct RawRow {
    std::int64_t time_ns = 0; // UTC
    std::int64_t uncertainty_us = 0;
    SampleStatus status = SampleStatus::ok;
    std::uint8_t error = 0; // the library's code when failed
    Values values{};        // when ok
};

// [from, to), UTC ns.
struct TimeRange {
    std::int64_t from_ns = 0;
    std::int64_t to_ns = 0;
};

class Reader {
  public:
    // Not a store, or none there: nothing, and why.
    static std::optional<Reader> open(const std::string &path, std::string &why);

    std::vector<std::string> converters() const;
    // Nothing for a converter the file does not have.
    std::optional<std::vector<NamedChannel>> channels(const std::string &converter) const;
    // The finest tier with at most `points` rows over the range, that reaches back to its
    // start as far as the file does; the coarsest when none does.
    Tier choose_tier(const std::string &converter, TimeRange range, std::size_t points) const;
    // Oldest first; `row` returns false to stop. The error, if any.
    DbError raw(const std::string &converter, TimeRange range,
                const std::function<bool(const RawRow &)> &row) const;
    DbError buckets(const std::string &converter, Tier tier, TimeRange range,
                    const std::function<bool(const Bucket &)> &row) const;
    // How many raw rows the range holds (for a progress bar).
    std::int64_t raw_count(const std::string &converter, TimeRange range) const;

  private:
    explicit Reader(Database db) : db_(std::move(db)) {}
    std::optional<std::int64_t> id_of(const std::string &converter) const;
    std::optional<std::int64_t> oldest(std::int64_t id, Tier tier) const;
    std::int64_t bounded_count(std::int64_t id, Tier tier, TimeRange range,
                               std::int64_t bound) const;
    Database db_;
};

} // namespace qm384::service::history
