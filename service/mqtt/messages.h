// What qm384 serve publishes over MQTT: the topics under <topic_prefix>/<node>, each
// converter's state, and Home Assistant's discovery configs, as text.
#pragma once

#include "service/feed.h"
#include "service/mqtt/publisher.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qm384::service::mqtt {

struct Names {
    std::string topic_prefix;
    std::string node;
    std::string discovery_prefix; // "": no discovery
};

struct Message {
    std::string topic;
    std::string payload;
};

struct BrokerAddress {
    std::string host; // without the brackets of an IPv6 address
    int port = 0;     // 1883 or 8883 when the URL gives none
    bool tls = false;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (the form the configuration checked), HOST a name,
// an IPv4 address or [IPv6]; nothing when the port is not 1 to 65535.
std::optional<BrokerAddress> broker_address(const std::string &url);

// <topic_prefix>/<node>/status: the service's online/offline, the connection's will.
std::string service_topic(const Names &names);
// <topic_prefix>/<node>/<converter>/availability and .../state.
std::string availability_topic(const Names &names, const std::string &converter);
std::string state_topic(const Names &names, const std::string &converter);
// <topic_prefix>/<node>/alarm/<name> (retained state) and .../ack (payload "ack").
std::string alarm_topic(const Names &names, const std::string &alarm);
std::string alarm_ack_topic(const Names &names, const std::string &alarm);
// The alarm of an ack topic; "" for another topic.
std::string acked_alarm(const Names &names, const std::string &topic);

// <discovery_prefix>/status, where Home Assistant says it came online.
std::string discovery_status_topic(const Names &names);

// {"time":"...Z","ch1":raw,...,"ch8":raw,"<name>":value,...} of the latest reading.
std::string state_payload(const DeviceStatus &status,
                          const std::vector<acquisition::NamedChannel> &named);

// Online while the device is there and answers with readings; offline while it is away and
// while it fails: no good reading for its time-out plus two intervals.
bool available(const DeviceStatus &status, const MqttConverter &converter,
               std::chrono::system_clock::time_point now);

// Home Assistant's device_class for a unit ("V" voltage, "bar" pressure, ...); "" for none.
std::string device_class(const std::string &unit);

// One sensor config per channel (retained), the named channels under their names, and a
// binary_sensor (device_class problem) and an acknowledge button per alarm on the converter;
// none when discovery is off. A state older than a few of `publish_interval`s (or the converter's
// interval, when longer) is shown as unknown.
std::vector<Message> discovery_configs(const Names &names, const MqttConverter &converter,
                                       std::chrono::nanoseconds publish_interval);

} // namespace qm384::service::mqtt
