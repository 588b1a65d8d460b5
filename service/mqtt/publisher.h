// MQTT for qm384 serve: each converter's availability and latest reading published to a
// broker, with Home Assistant's discovery configs, on a thread of its own. While the broker is
// away nothing waits for it: what could not be published is dropped and counted.
#pragma once

#include "acquisition/named_channel.h"
#include "config/config.h"
#include "service/feed.h"
#include "service/refusal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qm384::service::mqtt {

struct MqttConverter {
    std::string name; // [a-z0-9_-]{1,32}
    const Feed *feed = nullptr;
    std::vector<acquisition::NamedChannel> named;
    std::string identity; // the device's USB serial number, else its stable name; may be ""
    std::chrono::nanoseconds interval{std::chrono::milliseconds(100)}; // its readings'
    std::chrono::milliseconds timeout{1000};                           // of each reading
    std::vector<std::string> alarms; // the names of the alarms on it
};

// The alarms' side: their states that changed after `seen` (each name with its retained JSON;
// all of them for a `seen` beyond the last), and an acknowledgement from the ack topic.
struct MqttAlarms {
    std::function<std::uint64_t(std::uint64_t seen,
                                std::vector<std::pair<std::string, std::string>> &out)>
        changed;
    std::function<void(const std::string &name)> acknowledge;
};

struct MqttStatus {
    bool connected = false;
    std::uint64_t dropped = 0; // messages not published since the start
};

class MqttPublisher {
  public:
    // Whether this build has MQTT (the Windows builds have none).
    static bool built();

    // `node`: [a-z0-9_-], or "" for the host's name. Announced discovery configs are kept in
    // `state_folder`, so that those of removed channels are cleared at the next start.
    MqttPublisher(config::Mqtt settings, std::string node, std::vector<MqttConverter> converters,
                  std::string state_folder, std::ostream &log);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Reads the password file and sets the connection up (nothing started when it refuses).
    // Then connects, and reconnects, on threads of its own.
    Refusal start();
    // Before start(): the alarms' states under <prefix>/<node>/alarm/<name>, and their ack topics.
    void set_alarms(MqttAlarms alarms);
    // An alarm changed: its state goes out now rather than at the next interval.
    void alarms_changed();
    // Says offline for each converter and the service, and disconnects.
    void stop();
    MqttStatus status() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qm384::service::mqtt
