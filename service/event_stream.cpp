#include "event_stream.h"

#include "json.h"

namespace qm384::serve {
namespace {

constexpr auto status_period = std::chrono::seconds(1);

} // namespace

EventStream::EventStream(const Feed &feed, std::uint64_t after) : feed_(feed), after_(after) {
    // A sequence number from before a restart: start again from the oldest sample.
    if (after_ > feed_.last_seq())
        after_ = 0;
}

bool EventStream::next(const std::function<bool(const std::string &)> &write) {
    std::string text;
    if (!started_) {
        started_ = true;
        text = "retry: 1000\n\n";
    } else if (!feed_.wait_for_change(version_, status_period)) {
        return false;
    }
    version_ = feed_.version();
    for (const Sample &s : feed_.since(after_)) {
        text +=
            "id: " + std::to_string(s.seq) + "\nevent: reading\ndata: " + sample_json(s) + "\n\n";
        after_ = s.seq;
    }
    const DeviceStatus status = feed_.status();
    // What changes with every reading does not make a status event of its own.
    DeviceStatus key = status;
    key.rate = 0;
    key.readings = 0;
    key.has_latest = false;
    key.latest = {};
    std::string shown = status_json(key);
    const auto now = std::chrono::steady_clock::now();
    if (shown != status_shown_ || now - status_sent_ >= status_period) {
        text += "event: status\ndata: " + status_json(status) + "\n\n";
        status_shown_ = std::move(shown);
        status_sent_ = now;
    }
    return text.empty() || write(text);
}

} // namespace qm384::serve
