// GET /metrics: the device's status in the Prometheus text exposition format.
#pragma once

#include "feed.h"

#include <string>

namespace qm384::serve {

constexpr const char *metrics_content_type = "text/plain; version=0.0.4; charset=utf-8";

std::string metrics_text(const DeviceStatus &status);

// The MQTT connection's series, for a service that publishes there.
struct MqttStatus;
std::string mqtt_metrics_text(const MqttStatus &status);

} // namespace qm384::serve
