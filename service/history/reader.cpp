#include "service/history/reader.h"

#include "service/history/schema.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace qm384::service::history {
namespace {

const char *key_of(Tier tier) {
    return tier == Tier::raw ? "time" : "start";
}

} // namespace

std::optional<Reader> Reader::open(const std::string &path, std::string &why) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing)) {
        why = "there is no history " + path;
        return std::nullopt;
    }
    DbError e;
    Database db = Database::open(path, true, e);
    std::int64_t version = 0;
    if (!e)
        e = db.integer("PRAGMA user_version", version);
    if (e) {
        why = "cannot read the history " + path + ": " + e.message;
        return std::nullopt;
    }
    if (version != store_version) {
        why = "the history " + path + " is not one this qm384 reads (store version " +
              std::to_string(version) + ")";
        return std::nullopt;
    }
    return Reader(std::move(db));
}

std::vector<std::string> Reader::converters() const {
    std::vector<std::string> out;
    DbError e;
    Statement s = db_.prepare("SELECT name FROM converter ORDER BY id", e);
    while (!e && s.step())
        out.push_back(s.text(0));
    return out;
}

std::optional<std::int64_t> Reader::id_of(const std::string &converter) const {
    DbError e;
    Statement s = db_.prepare("SELECT id FROM converter WHERE name = ?1", e);
    if (e || !s.bind(1, converter).step())
        return std::nullopt;
    const std::int64_t id = s.integer(0);
    s.run();
    return id;
}

std::optional<std::vector<NamedChannel>> Reader::channels(const std::string &converter) const {
    const std::optional<std::int64_t> id = id_of(converter);
    if (!id)
        return std::nullopt;
    std::vector<NamedChannel> out;
    DbError e;
    Statement s = db_.prepare("SELECT channel, name, unit, gain, offset, decimals FROM channel "
                              "WHERE converter = ?1 ORDER BY channel",
                              e);
    if (e)
        return out;
    s.bind(1, *id);
    while (s.step()) {
        NamedChannel n;
        n.channel = static_cast<std::uint8_t>(s.integer(0));
        n.name = s.text(1);
        n.unit = s.text(2);
        n.gain = s.real(3);
        n.offset = s.real(4);
        n.decimals = static_cast<int>(s.integer(5));
        out.push_back(std::move(n));
    }
    return out;
}

std::optional<std::int64_t> Reader::oldest(std::int64_t id, Tier tier) const {
    DbError e;
    Statement s = db_.prepare(std::string("SELECT ") + key_of(tier) + " FROM " + tier_table(tier) +
                                  " WHERE converter = ?1 ORDER BY " + key_of(tier) + " LIMIT 1",
                              e);
    if (e || !s.bind(1, id).step())
        return std::nullopt;
    const std::int64_t t = s.integer(0);
    s.run();
    return t;
}

std::int64_t Reader::bounded_count(std::int64_t id, Tier tier, TimeRange range,
                                   std::int64_t bound) const {
    DbError e;
    Statement s = db_.prepare(std::string("SELECT count(*) FROM (SELECT 1 FROM ") +
                                  tier_table(tier) + " WHERE converter = ?1 AND " + key_of(tier) +
                                  " >= ?2 AND " + key_of(tier) + " < ?3 LIMIT ?4)",
                              e);
    if (e)
        return 0;
    s.bind(1, id).bind(2, bucket_start(tier, range.from_ns)).bind(3, range.to_ns);
    s.bind(4, bound);
    std::int64_t n = 0;
    if (s.step())
        n = s.integer(0);
    s.run();
    return n;
}

Tier Reader::choose_tier(const std::string &converter, TimeRange range, std::size_t points) const {
    const std::optional<std::int64_t> id = id_of(converter);
    if (!id)
        return Tier::raw;
    // What the coarsest tier holds is as far back as the file reaches.
    const std::optional<std::int64_t> start_of_file = oldest(*id, Tier::hour);
    const std::int64_t reach =
        std::max(range.from_ns, start_of_file.value_or(range.from_ns)) + tier_width_ns(Tier::hour);
    for (const Tier tier : all_tiers) {
        // An empty tier (all of it past its keep time) reaches nowhere.
        const std::optional<std::int64_t> first = oldest(*id, tier);
        const bool covers = first && *first <= reach;
        if (covers && bounded_count(*id, tier, range, static_cast<std::int64_t>(points) + 1) <=
                          static_cast<std::int64_t>(points))
            return tier;
    }
    return Tier::hour;
}

DbError Reader::raw(const std::string &converter, TimeRange range,
                    const std::function<bool(const RawRow &)> &row) const {
    const std::optional<std::int64_t> id = id_of(converter);
    if (!id)
        return {};
    DbError e;
    Statement s =
        db_.prepare("SELECT time, uncertainty_us, status, error, " + channel_columns("ch") +
                        " FROM raw WHERE converter = ?1 AND time >= ?2 AND time < ?3 "
                        "ORDER BY time",
                    e);
    if (e)
        return e;
    s.bind(1, *id).bind(2, range.from_ns).bind(3, range.to_ns);
    while (s.step()) {
        RawRow r;
        r.time_ns = s.integer(0);
        r.uncertainty_us = s.integer(1);
        r.status = static_cast<SampleStatus>(s.integer(2));
        r.error = static_cast<std::uint8_t>(s.integer(3));
        for (int k = 0; k < 8; ++k)
            r.values[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(s.integer(4 + k));
        if (!row(r)) {
            s.run();
            break;
        }
    }
    return s.error();
}

DbError Reader::buckets(const std::string &converter, Tier tier, TimeRange range,
                        const std::function<bool(const Bucket &)> &row) const {
    const std::optional<std::int64_t> id = id_of(converter);
    if (!id)
        return {};
    DbError e;
    Statement s = db_.prepare(std::string("SELECT start, count, ") + channel_columns("min") + ", " +
                                  channel_columns("mean") + ", " + channel_columns("max") +
                                  " FROM " + tier_table(tier) +
                                  " WHERE converter = ?1 AND start >= ?2 AND start < ?3 ORDER BY "
                                  "start",
                              e);
    if (e)
        return e;
    s.bind(1, *id).bind(2, bucket_start(tier, range.from_ns)).bind(3, range.to_ns);
    while (s.step()) {
        Bucket b;
        b.start_ns = s.integer(0);
        b.count = static_cast<std::uint64_t>(s.integer(1));
        for (int k = 0; k < 8; ++k) {
            const auto u = static_cast<std::size_t>(k);
            b.min[u] = s.real(2 + k);
            b.mean[u] = s.real(10 + k);
            b.max[u] = s.real(18 + k);
        }
        if (!row(b)) {
            s.run();
            break;
        }
    }
    return s.error();
}

std::int64_t Reader::raw_count(const std::string &converter, TimeRange range) const {
    const std::optional<std::int64_t> id = id_of(converter);
    return id ? bounded_count(*id, Tier::raw, range, std::numeric_limits<std::int64_t>::max()) : 0;
}

} // namespace qm384::service::history
