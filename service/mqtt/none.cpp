// The builds without MQTT (the Windows ones): serve refuses an [mqtt] table before this is made.
#include "service/mqtt/publisher.h"

namespace qm384::service::mqtt {

struct MqttPublisher::State {};

bool MqttPublisher::built() {
    return false;
}

MqttPublisher::MqttPublisher(config::Mqtt, std::string, std::vector<MqttConverter>, std::string,
                             std::ostream &) {}

MqttPublisher::~MqttPublisher() = default;

Refusal MqttPublisher::start() {
    return "this build of qm384 has no MQTT";
}

void MqttPublisher::set_alarms(MqttAlarms) {}

void MqttPublisher::alarms_changed() {}

void MqttPublisher::stop() {}

MqttStatus MqttPublisher::status() const {
    return {};
}

} // namespace qm384::service::mqtt
