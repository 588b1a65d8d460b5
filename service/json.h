// The feed as the page reads it: JSON for events, the history and the status.
#pragma once

#include "feed.h"

#include <string>

namespace qm384::serve {

// {"seq":..,"t":UTC ms,"e":elapsed s,"v":[8 values] or null,"error":"rx-error"}: error, as
// the log names it ("device-gone" where the device went away), only without values.
std::string sample_json(const Entry &entry);

// Columns, as the chart takes them: {"last":seq,"t":[..],"e":[..],"v":[[ch1..],..,[ch8..]],
// "error":[..]}, null where a sample has no values, and where it has no error.
std::string history_json(const Snapshot &snapshot);

std::string status_json(const DeviceStatus &status);

// {"connected":true,"dropped":0}
struct MqttStatus;
std::string mqtt_status_json(const MqttStatus &status);

} // namespace qm384::serve
