// An alarm's event as every output gives it: one JSON object, the same in alarms.jsonl, the
// event stream, the webhook's body and the command's placeholders.
#pragma once

#include "service/alarms/rule.h"

#include <chrono>
#include <optional>
#include <string>

namespace qm384::service::alarms {

struct Event {
    EventKind kind = EventKind::raised;
    std::chrono::system_clock::time_point time;
    Clock::time_point steady; // of the reading that made it
    std::size_t alarm = 0;    // its place in the file
    std::string name, converter, channel, unit, severity;
    std::optional<double> value; // none for a converter gone quiet
};

// {"event", "time", "alarm", "converter", "channel", "value", "unit", "severity"}
std::string event_json(const Event &event);
// The value as the event and the journal write it: "11.42", or "" for none.
std::string value_text(const std::optional<double> &value);

} // namespace qm384::service::alarms
