#include "service/history/store.h"

#include "service/history/rollup.h"
#include "service/history/schema.h"
#include "service/history/tiers.h"

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <tuple>

namespace qm384::service::history {
namespace {

constexpr std::int64_t full_code = 13; // SQLITE_FULL
// A store that could not be opened is tried again this often.
constexpr auto reopen_period = std::chrono::seconds(5);

std::int64_t ns_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string insert_raw_sql() {
    return "INSERT OR IGNORE INTO raw(converter, time, uncertainty_us, status, error, " +
           channel_columns("ch") +
           ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
}

// Merged into a bucket already there, as merge_bucket() does in memory.
std::string upsert_bucket_sql(Tier tier) {
    std::string values, update;
    for (int p = 0; p < 3 + 24; ++p)
        values += (p ? ", ?" : "?") + std::to_string(p + 1);
    for (int k = 1; k <= 8; ++k) {
        const std::string n = std::to_string(k);
        update += ", min" + n + " = min(min" + n + ", excluded.min" + n + "), max" + n +
                  " = max(max" + n + ", excluded.max" + n + "), mean" + n + " = (mean" + n +
                  " * count + excluded.mean" + n + " * excluded.count) / (count + excluded.count)";
    }
    return std::string("INSERT INTO ") + tier_table(tier) + "(converter, start, count, " +
           channel_columns("min") + ", " + channel_columns("mean") + ", " + channel_columns("max") +
           ") VALUES(" + values +
           ") ON CONFLICT(converter, start) DO UPDATE SET count = count + excluded.count" + update;
}

// Rows past the keep time, at most `step` of the oldest.
std::string retention_sql(Tier tier, std::size_t step) {
    const std::string table = tier_table(tier);
    const std::string key = tier == Tier::raw ? "time" : "start";
    return "DELETE FROM " + table + " WHERE converter = ?1 AND " + key +
           " < min(?2, coalesce((SELECT " + key + " FROM " + table +
           " WHERE converter = ?1 ORDER BY " + key + " LIMIT 1 OFFSET " + std::to_string(step) +
           "), ?2))";
}

std::optional<std::chrono::seconds> keep_of(const config::Keep &keep, Tier tier) {
    switch (tier) {
    case Tier::raw:
        return keep.raw;
    case Tier::second:
        return keep.second;
    case Tier::minute:
        return keep.minute;
    case Tier::hour:
        break;
    }
    return keep.hour;
}

} // namespace

// The connection and its statements, on the store's thread only.
class Store::Writer {
  public:
    Writer(const StoreSettings &settings, const std::vector<StoreConverter> &converters)
        : settings_(settings), converters_(converters) {}

    bool is_open() const { return db_.is_open(); }

    // "" when open; else why not (final: for good).
    std::string open(std::string &note, bool &final) {
        OpenedStore opened = open_store(settings_.path);
        note = opened.note;
        final = opened.final;
        if (!opened.refusal.empty())
            return opened.refusal;
        db_ = std::move(opened.db);
        DbError e = prepare();
        if (e) {
            db_.close();
            return "cannot use the history " + settings_.path + ": " + e.message;
        }
        return "";
    }

    // One transaction; the error, after which nothing of the batch is in the file.
    DbError write(const std::vector<Queued> &batch) {
        DbError e = db_.exec("BEGIN IMMEDIATE");
        if (!e)
            e = write_rows(batch);
        if (!e)
            e = db_.exec("COMMIT");
        if (e)
            db_.exec("ROLLBACK");
        return e;
    }

    // Errors here are left for the next commit to meet: the rows stay until then.
    void remove_old(std::int64_t now_ns) {
        for (const Tier tier : all_tiers) {
            const std::optional<std::chrono::seconds> keep = keep_of(settings_.keep, tier);
            if (!keep)
                continue;
            const std::int64_t horizon =
                now_ns - std::chrono::duration_cast<std::chrono::nanoseconds>(*keep).count();
            Statement &s = retention_[static_cast<std::size_t>(tier)];
            for (const std::int64_t id : ids_)
                s.bind(1, id).bind(2, horizon).run();
        }
    }

  private:
    DbError prepare() {
        DbError e = db_.exec("BEGIN IMMEDIATE");
        if (!e)
            e = name_converters();
        if (!e)
            e = db_.exec("COMMIT");
        if (e) {
            db_.exec("ROLLBACK");
            return e;
        }
        raw_ = db_.prepare(insert_raw_sql(), e);
        for (const Tier tier : bucket_tiers)
            if (!e)
                buckets_[static_cast<std::size_t>(tier)] = db_.prepare(upsert_bucket_sql(tier), e);
        for (const Tier tier : all_tiers)
            if (!e)
                retention_[static_cast<std::size_t>(tier)] =
                    db_.prepare(retention_sql(tier, settings_.retention_step), e);
        return e;
    }

    // Each converter's id, and its named channels as they are now: what the units of its
    // buckets from here on are.
    DbError name_converters() {
        DbError e[4];
        Statement add = db_.prepare("INSERT OR IGNORE INTO converter(name) VALUES(?1)", e[0]);
        Statement find = db_.prepare("SELECT id FROM converter WHERE name = ?1", e[1]);
        Statement forget = db_.prepare("DELETE FROM channel WHERE converter = ?1", e[2]);
        Statement name = db_.prepare("INSERT INTO channel(converter, channel, name, unit, gain, "
                                     "offset, decimals) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                     e[3]);
        for (const DbError &one : e)
            if (one)
                return one;
        ids_.clear();
        for (const StoreConverter &c : converters_) {
            if (DbError failed = add.bind(1, c.name).run())
                return failed;
            find.bind(1, c.name);
            if (!find.step())
                return find.error() ? find.error() : DbError{1, "no id for " + c.name};
            const std::int64_t id = find.integer(0);
            find.run();
            ids_.push_back(id);
            if (DbError failed = forget.bind(1, id).run())
                return failed;
            for (const NamedChannel &n : c.named)
                if (DbError failed = name.bind(1, id)
                                         .bind(2, std::int64_t{n.channel})
                                         .bind(3, n.name)
                                         .bind(4, n.unit)
                                         .bind(5, n.gain)
                                         .bind(6, n.offset)
                                         .bind(7, std::int64_t{n.decimals})
                                         .run())
                    return failed;
        }
        return {};
    }

    DbError write_rows(const std::vector<Queued> &batch) {
        // The batch's part of each bucket, merged into the store's once.
        std::map<std::tuple<Tier, std::size_t, std::int64_t>, Bucket> parts;
        for (const Queued &q : batch) {
            const Sample &s = q.sample;
            const std::int64_t t = ns_of(s.time);
            raw_.bind(1, ids_[q.converter]).bind(2, t);
            raw_.bind(
                3, static_cast<std::int64_t>(
                       std::chrono::duration_cast<std::chrono::microseconds>(s.round_trip).count() /
                       2));
            raw_.bind(4, static_cast<std::int64_t>(s.status)).bind(5, std::int64_t{s.error});
            const bool ok = s.status == SampleStatus::ok;
            for (int k = 0; k < 8; ++k)
                if (ok)
                    raw_.bind(6 + k, std::int64_t{s.values[static_cast<std::size_t>(k)]});
                else
                    raw_.bind_null(6 + k);
            if (DbError e = raw_.run())
                return e;
            if (!ok)
                continue;
            const std::array<double, 8> v =
                channel_values(converters_[q.converter].named, s.values);
            for (const Tier tier : bucket_tiers) {
                Bucket &b = parts[{tier, q.converter, bucket_start(tier, t)}];
                b.start_ns = bucket_start(tier, t);
                add_to_bucket(b, v);
            }
        }
        for (const auto &[key, b] : parts) {
            Statement &s = buckets_[static_cast<std::size_t>(std::get<0>(key))];
            s.bind(1, ids_[std::get<1>(key)]).bind(2, b.start_ns);
            s.bind(3, static_cast<std::int64_t>(b.count));
            for (int k = 0; k < 8; ++k) {
                const auto u = static_cast<std::size_t>(k);
                s.bind(4 + k, b.min[u]).bind(12 + k, b.mean[u]).bind(20 + k, b.max[u]);
            }
            if (DbError e = s.run())
                return e;
        }
        return {};
    }

    const StoreSettings &settings_;
    const std::vector<StoreConverter> &converters_;
    Database db_;
    std::vector<std::int64_t> ids_; // by converter index
    Statement raw_;
    std::array<Statement, 4> buckets_;   // by tier; raw's unused
    std::array<Statement, 4> retention_; // by tier
};

Store::Store(StoreSettings settings, std::vector<StoreConverter> converters, std::ostream &journal)
    : settings_(std::move(settings)), converters_(std::move(converters)), journal_(journal) {
    status_.path = settings_.path;
    queue_.reserve(settings_.queue_limit);
    thread_ = std::thread([this] { run(); });
}

Store::~Store() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Store::add(std::size_t converter, const Sample &sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= settings_.queue_limit) {
        ++status_.dropped;
        return;
    }
    queue_.push_back({converter, sample});
}

StoreStatus Store::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void Store::run() {
    Writer writer(settings_, converters_);
    std::optional<std::chrono::steady_clock::time_point> reopen_at;
    bool refused_for_good = false;
    std::vector<Queued> batch;
    batch.reserve(settings_.queue_limit);
    for (bool last = false, first = true; !last; first = false) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!first)
                wake_.wait_for(lock, settings_.period, [this] { return ending_; });
            last = ending_;
            batch.swap(queue_);
        }
        const auto now = std::chrono::steady_clock::now();
        std::string problem, note;
        if (!writer.is_open() && !refused_for_good && (!reopen_at || now >= *reopen_at)) {
            problem = writer.open(note, refused_for_good);
            reopen_at = now + reopen_period;
            if (!note.empty())
                journal_ << "qm384: " << note << std::endl;
        }
        bool wrote = false;
        if (writer.is_open() && !batch.empty()) {
            const DbError e = writer.write(batch);
            wrote = !e;
            if (e)
                problem = e.code == full_code
                              ? "the disk of " + settings_.path +
                                    " is full: the history stops until there is room (readings, "
                                    "records and the other outputs go on)"
                              : "cannot write the history " + settings_.path + ": " + e.message;
        } else if (!writer.is_open() && problem.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            problem = status_.problem;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const bool was_writing = status_.writing;
            if (wrote)
                status_.written += batch.size();
            else if (!problem.empty())
                status_.dropped += batch.size();
            status_.writing = problem.empty() && writer.is_open();
            if (!problem.empty() && problem != status_.problem)
                journal_ << "qm384: " << problem << std::endl;
            else if (status_.writing && !was_writing && !status_.problem.empty())
                journal_ << "qm384: the history " << settings_.path << " is written again"
                         << std::endl;
            status_.problem = problem;
        }
        batch.clear();
        if (wrote)
            writer.remove_old(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    }
}

} // namespace qm384::service::history
