#include "event_stream.h"

#include "json.h"

#include <algorithm>

namespace qm384::serve {
namespace {

constexpr auto status_period = std::chrono::seconds(1);
// A page that starts far back gets its readings in pieces of this many, each
// written before the next is made: a stream holds no more than that at once.
constexpr std::size_t batch = 500;

} // namespace

EventStream::EventStream(const Feed &feed, std::uint64_t after) : feed_(feed), after_(after) {}

std::string EventStream::take() {
    std::string text;
    if (!started_) {
        started_ = true;
        text = "retry: 1000\n\n";
    }
    // The readings and the status beside them from one look: the status counts exactly
    // the readings sent up to here.
    const Snapshot now = feed_.snapshot(after_);
    const std::size_t count = std::min(now.entries.size(), batch);
    for (std::size_t k = 0; k < count; ++k) {
        const Entry &e = now.entries[k];
        text +=
            "id: " + std::to_string(e.seq) + "\nevent: reading\ndata: " + sample_json(e) + "\n\n";
        after_ = e.seq;
    }
    if (count < now.entries.size())
        return text; // the status once the readings it counts are all out
    // What changes with every reading does not make a status event of its own.
    DeviceStatus key = now.status;
    key.rate = 0;
    key.readings = 0;
    key.has_latest = false;
    key.latest = {};
    std::string shown = status_json(key);
    const auto at = std::chrono::steady_clock::now();
    if (shown != status_shown_ || at - status_sent_ >= status_period) {
        text += "event: status\ndata: " + status_json(now.status) + "\n\n";
        status_shown_ = std::move(shown);
        status_sent_ = at;
    }
    return text;
}

} // namespace qm384::serve
