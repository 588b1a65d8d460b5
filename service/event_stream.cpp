#include "event_stream.h"

#include "json.h"

namespace qm384::serve {
namespace {

constexpr auto status_period = std::chrono::seconds(1);

} // namespace

EventStream::EventStream(const Feed &feed, std::uint64_t after) : feed_(feed), after_(after) {}

bool EventStream::next(const std::function<bool(const std::string &)> &write) {
    std::string text;
    if (!started_) {
        started_ = true;
        text = "retry: 1000\n\n";
    } else if (!feed_.wait_for_change(version_, status_period)) {
        return false;
    }
    // The readings and the status beside them from one look: the status counts exactly
    // the readings sent up to here.
    const Snapshot now = feed_.snapshot(after_);
    version_ = now.version;
    after_ = now.last_seq;
    for (const Entry &e : now.entries)
        text +=
            "id: " + std::to_string(e.seq) + "\nevent: reading\ndata: " + sample_json(e) + "\n\n";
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
    return text.empty() || write(text);
}

} // namespace qm384::serve
