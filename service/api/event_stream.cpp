#include "service/api/event_stream.h"

#include "service/alarms/board.h"
#include "service/api/feed_json.h"

#include <algorithm>
#include <charconv>

namespace qm384::service::api {
namespace {

constexpr auto status_period = std::chrono::seconds(1);
// A page that starts far back gets its readings in pieces of this many, each
// written before the next is made: a stream holds no more than that at once.
constexpr std::size_t batch = 500;

// Whether a status differs from the one shown in more than what changes with every reading
// (its count, the rate, the latest values), which does not make a status event of its own.
bool same_but_readings(const DeviceStatus &a, const DeviceStatus &b) {
    return a.connected == b.connected && a.consecutive_failures == b.consecutive_failures &&
           a.failures == b.failures && a.skipped == b.skipped && a.pid == b.pid &&
           a.restarts == b.restarts && a.record.file == b.record.file &&
           a.record.error == b.record.error;
}

} // namespace

std::vector<std::uint64_t> parse_event_id(std::string_view text, std::size_t count) {
    std::vector<std::uint64_t> seqs(count, 0);
    for (std::size_t k = 0; k < count && !text.empty(); ++k) {
        const std::size_t comma = std::min(text.find(','), text.size());
        const std::string_view part = text.substr(0, comma);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec == std::errc() && end == part.data() + part.size())
            seqs[k] = value;
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    return seqs;
}

EventStream::EventStream(const Converters &converters, const alarms::Board *alarms,
                         std::string_view after)
    : converters_(converters), alarms_(alarms), places_(converters.size()) {
    const std::vector<std::uint64_t> seqs = parse_event_id(after, converters.size());
    for (std::size_t k = 0; k < places_.size(); ++k)
        places_[k].after = seqs[k];
}

void EventStream::append_id(std::string &text) const {
    char number[24];
    for (std::size_t k = 0; k < places_.size(); ++k) {
        if (k)
            text += ',';
        text.append(number, std::to_chars(number, number + sizeof number, places_[k].after).ptr);
    }
}

std::string EventStream::take() {
    std::string text;
    if (!started_) {
        started_ = true;
        text = "retry: 1000\n\n";
    }
    if (alarms_ != nullptr) {
        std::vector<std::string> changed;
        alarms_seen_ = alarms_->changes_after(alarms_seen_, changed);
        for (const std::string &alarm : changed)
            text += "event: alarm\ndata: " + alarm + "\n\n";
    }
    std::size_t room = batch;
    const auto at = std::chrono::steady_clock::now();
    for (std::size_t c = 0; c < converters_.size() && room > 0; ++c) {
        const Converter &converter = *converters_[c];
        Place &place = places_[c];
        // Nothing new there, and its status not yet due: one look at a number.
        if (converter.feed.version() == place.version && at - place.status_sent < status_period)
            continue;
        // The readings and the status beside them from one look: the status counts exactly
        // the readings sent up to here.
        // No more than the room: a stream from far back copies each reading out once.
        const Snapshot now = converter.feed.snapshot(place.after, room);
        for (const Entry &e : now.entries) {
            place.after = e.seq;
            text += "id: ";
            append_id(text);
            text += "\nevent: reading\ndata: ";
            text += sample_json(converter.info, e);
            text += "\n\n";
        }
        room -= now.entries.size();
        if (!now.entries.empty() && now.entries.back().seq < now.last_seq)
            break; // the status once the readings it counts are all out
        place.version = now.version;
        if (!place.status_shown || !same_but_readings(now.status, *place.status_shown) ||
            at - place.status_sent >= status_period) {
            text += "event: status\ndata: " + status_json(now.status) + "\n\n";
            place.status_shown = now.status;
            place.status_sent = at;
        }
    }
    return text;
}

} // namespace qm384::service::api
