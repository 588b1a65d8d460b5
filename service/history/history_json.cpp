#include "service/history/history_json.h"

#include "acquisition/sample_format.h"
#include "service/history/iso_time.h"

#include <cstdio>

namespace qm384::service::history {
namespace {

constexpr std::size_t default_points = 2000;
// What one reply may hold: a bound on its memory.
constexpr std::size_t most_points = 200000;

void append_number(std::string &out, double value) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.10g", value);
    out.append(text, static_cast<std::size_t>(n));
}

std::string key_of(const std::vector<NamedChannel> &named, std::size_t k) {
    for (const NamedChannel &n : named)
        if (n.channel == k + 1)
            return n.name;
    return "ch" + std::to_string(k + 1);
}

void append_channels(std::string &out, const std::vector<NamedChannel> &named,
                     const std::array<double, 8> &values) {
    out += '{';
    for (std::size_t k = 0; k < values.size(); ++k) {
        out += k ? ",\"" : "\"";
        out += key_of(named, k) + "\":";
        append_number(out, values[k]);
    }
    out += '}';
}

HistoryReply refused(int status, const std::string &message) {
    std::string body = "{\"error\":";
    acquisition::append_json_string(body, message);
    return {status, body + "}"};
}

} // namespace

void append_raw_row(std::string &out, const RawRow &row, const std::vector<NamedChannel> &named) {
    out += "{\"time\":\"" + iso_time_text(row.time_ns) + "\",\"uncertainty_ms\":";
    append_number(out, static_cast<double>(row.uncertainty_us) / 1000.0);
    const bool ok = row.status == SampleStatus::ok;
    for (std::size_t k = 0; k < row.values.size(); ++k)
        out +=
            ",\"ch" + std::to_string(k + 1) + "\":" + (ok ? std::to_string(row.values[k]) : "null");
    for (const NamedChannel &n : named) {
        out += ",\"" + n.name + "\":";
        if (ok)
            acquisition::append_named_value(out, n, row.values[n.channel - 1]);
        else
            out += "null";
    }
    out += ",\"error\":";
    if (ok) {
        out += "null}";
        return;
    }
    Sample s;
    s.status = row.status;
    s.error = row.error;
    acquisition::append_json_string(out, acquisition::sample_error_name(s));
    out += '}';
}

void append_bucket_row(std::string &out, const Bucket &b, const std::vector<NamedChannel> &named) {
    out += "{\"time\":\"" + iso_time_text(b.start_ns) + "\",\"count\":" + std::to_string(b.count);
    out += ",\"min\":";
    append_channels(out, named, b.min);
    out += ",\"mean\":";
    append_channels(out, named, b.mean);
    out += ",\"max\":";
    append_channels(out, named, b.max);
    out += '}';
}

HistoryReply history_reply(const std::string &path, const std::string &converter,
                           const std::string &from, const std::string &to,
                           const std::string &points, std::int64_t now_ns) {
    const std::optional<std::int64_t> from_ns = parse_iso_time(from);
    const std::optional<std::int64_t> to_ns = to.empty() ? now_ns : parse_iso_time(to);
    if (!from_ns || !to_ns)
        return refused(400, "from and to are times such as 2027-01-05T22:00:00Z");
    std::size_t n = default_points;
    if (!points.empty()) {
        if (points.find_first_not_of("0123456789") != std::string::npos || points.size() > 7 ||
            std::stoul(points) == 0 || std::stoul(points) > most_points)
            return refused(400, "points is a number from 1 to " + std::to_string(most_points));
        n = std::stoul(points);
    }
    std::string why;
    const std::optional<Reader> reader = Reader::open(path, why);
    if (!reader)
        return refused(503, why);
    const std::optional<std::vector<NamedChannel>> named = reader->channels(converter);
    const TimeRange range{*from_ns, *to_ns};
    const Tier tier = named ? reader->choose_tier(converter, range, n) : Tier::raw;
    std::string out = "{\"converter\":";
    acquisition::append_json_string(out, converter);
    out += ",\"tier\":\"" + std::string(tier_name(tier)) + "\",\"rows\":[";
    bool first = true;
    const auto comma = [&] {
        if (!first)
            out += ',';
        first = false;
    };
    DbError e;
    if (named && tier == Tier::raw)
        e = reader->raw(converter, range, [&](const RawRow &row) {
            comma();
            append_raw_row(out, row, *named);
            return true;
        });
    else if (named)
        e = reader->buckets(converter, tier, range, [&](const Bucket &b) {
            comma();
            append_bucket_row(out, b, *named);
            return true;
        });
    if (e)
        return refused(503, "cannot read the history " + path + ": " + e.message);
    return {200, out + "]}"};
}

std::string history_status_json(const Store *store) {
    if (store == nullptr)
        return "{\"state\":\"off\"}";
    const StoreStatus s = store->status();
    std::string out = "{\"state\":\"";
    out += s.writing ? "writing" : "stopped";
    out += "\",\"file\":";
    acquisition::append_json_string(out, s.path);
    out += ",\"problem\":";
    if (s.problem.empty())
        out += "null";
    else
        acquisition::append_json_string(out, s.problem);
    return out + ",\"written\":" + std::to_string(s.written) +
           ",\"dropped\":" + std::to_string(s.dropped) + "}";
}

std::string history_metrics_text(const Store *store) {
    if (store == nullptr)
        return "";
    const StoreStatus s = store->status();
    return "# HELP qm384_history_writing 1 while the history is written, 0 while it is stopped "
           "(a full disk).\n# TYPE qm384_history_writing gauge\nqm384_history_writing " +
           std::to_string(s.writing ? 1 : 0) +
           "\n# HELP qm384_history_written_total Readings committed to the history.\n# TYPE "
           "qm384_history_written_total counter\nqm384_history_written_total " +
           std::to_string(s.written) +
           "\n# HELP qm384_history_dropped_total Readings that did not reach the history.\n# "
           "TYPE qm384_history_dropped_total counter\nqm384_history_dropped_total " +
           std::to_string(s.dropped) + "\n";
}

} // namespace qm384::service::history
