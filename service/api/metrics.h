// GET /metrics: the converters' status in the Prometheus text exposition format; every series
// carries the converter's name and port.
#pragma once

#include "acquisition/named_channel.h"
#include "service/feed.h"

#include <string>
#include <vector>

namespace qm384::serve {

constexpr const char *metrics_content_type = "text/plain; version=0.0.4; charset=utf-8";

struct ConverterMetrics {
    DeviceStatus status;
    std::vector<cli::NamedChannel> named;
};

std::string metrics_text(const std::vector<ConverterMetrics> &converters);

// The MQTT connection's series, for a service that publishes there.
struct MqttStatus;
std::string mqtt_metrics_text(const MqttStatus &status);

} // namespace qm384::serve
