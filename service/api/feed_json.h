// The converters' feeds as the page reads them: JSON for events, the history and the status.
#pragma once

#include "service/converter.h"

#include <string>

namespace qm384::service::mqtt {
struct MqttStatus;
}

namespace qm384::service::api {

// {"converter":"bench-a","seq":..,"t":UTC ms,"e":elapsed s,"u":uncertainty ms,"v":[8 values] or
// null,"error":"rx-error","n":{"supply":11.93}}: error, as the log names it ("device-gone" where
// the device went away), only without values; n, the named channels' values, only with them.
std::string sample_json(const ConverterInfo &info, const Entry &entry);

// Columns, as the chart takes them: {"converter":..,"last":seq,"t":[..],"e":[..],"u":[..],
// "v":[[ch1..],..,[ch8..]],"n":{"supply":[..]},"error":[..]}, null where a sample has no values,
// and where it has no error.
std::string history_json(const ConverterInfo &info, const Snapshot &snapshot);

// One converter's status, with "converter":NAME.
std::string status_json(const DeviceStatus &status);
// {"converters":[status, ...]} in the order given.
std::string statuses_json(const Converters &converters);
// GET /api/converters: what each converter is, with a few figures of its status.
std::string converters_json(const Converters &converters);

// {"connected":true,"dropped":0}
std::string mqtt_status_json(const mqtt::MqttStatus &status);

} // namespace qm384::service::api
