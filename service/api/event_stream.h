// One page's Server-Sent Events over every converter: each sample once, in order per converter,
// as "reading" events, and one converter's "status" event when its status changes and once a
// second, and an "alarm" event with an alarm's state each time it changes (every alarm's at the
// start). The id is every converter's last sequence number sent, joined by "," in the order of
// the converters, so that a reconnecting page resumes each where it was.
#pragma once

#include "service/converter.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::service::alarms {
class Board;
}

namespace qm384::service::api {

class EventStream {
  public:
    // Starts after the samples `after` ("12,40": the converters' last sequence numbers seen, a
    // missing or bad one 0); with all a feed holds for 0, or for a number from before a restart.
    EventStream(const Converters &converters, const alarms::Board *alarms, std::string_view after);

    // What is new since the last call, at once: "" for nothing. Called at least
    // once a second, it carries each status that often.
    std::string take();

  private:
    struct Place {
        std::uint64_t after = 0;
        std::uint64_t version = 0; // of the feed, when all it held was sent
        std::chrono::steady_clock::time_point status_sent;
        std::optional<DeviceStatus> status_shown;
    };
    // Written in place: with many converters the id is the longest part of an event.
    void append_id(std::string &text) const;

    const Converters &converters_;
    const alarms::Board *alarms_;
    std::uint64_t alarms_seen_ = ~std::uint64_t(0); // beyond any: every alarm at the start
    std::vector<Place> places_;
    bool started_ = false;
};

// The sequence numbers of an event id or ?after=, one for each of `count` converters.
std::vector<std::uint64_t> parse_event_id(std::string_view text, std::size_t count);

} // namespace qm384::service::api
