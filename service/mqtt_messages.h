// What qm384 serve publishes over MQTT: the topics under <topic_prefix>/<node>, each
// converter's state, and Home Assistant's discovery configs, as text.
#pragma once

#include "feed.h"
#include "mqtt_publisher.h"

#include <string>
#include <vector>

namespace qm384::serve::mqtt {

struct Names {
    std::string topic_prefix;
    std::string node;
    std::string discovery_prefix; // "": no discovery
};

struct Message {
    std::string topic;
    std::string payload;
};

// <topic_prefix>/<node>/status: the service's online/offline, the connection's will.
std::string service_topic(const Names &names);
// <topic_prefix>/<node>/<converter>/availability and .../state.
std::string availability_topic(const Names &names, const std::string &converter);
std::string state_topic(const Names &names, const std::string &converter);
// <discovery_prefix>/status, where Home Assistant says it came online.
std::string discovery_status_topic(const Names &names);

// {"time":"...Z","ch1":raw,...,"ch8":raw,"<name>":value,...} of the latest reading.
std::string state_payload(const DeviceStatus &status, const std::vector<cli::NamedChannel> &named);

// One sensor config per channel (retained), the named channels under their names; none
// when discovery is off.
std::vector<Message> discovery_configs(const Names &names, const MqttConverter &converter);

} // namespace qm384::serve::mqtt
