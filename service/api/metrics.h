// GET /metrics: the converters' status in the Prometheus text exposition format; every series
// carries the converter's name and port.
#pragma once

#include "acquisition/named_channel.h"
#include "service/feed.h"

#include <string>
#include <vector>

namespace qm384::service::mqtt {
struct MqttStatus;
}

namespace qm384::service::api {

constexpr const char *metrics_content_type = "text/plain; version=0.0.4; charset=utf-8";

struct ConverterMetrics {
    DeviceStatus status;
    std::vector<acquisition::NamedChannel> named;
};

std::string metrics_text(const std::vector<ConverterMetrics> &converters);

// The MQTT connection's series, for a service that publishes there.
std::string mqtt_metrics_text(const mqtt::MqttStatus &status);

} // namespace qm384::service::api
