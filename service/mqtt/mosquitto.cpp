// MQTT over libmosquitto. Two threads: the network one drives the connection (its own loop
// rather than mosquitto_loop_start's, whose thread ends for good on a TLS or name lookup
// failure), the publishing one reads the feeds at the interval. Retained messages go with
// QoS 1, states with QoS 0, and only while connected: no queue builds up meanwhile.
#include "attach/host_addresses.h"
#include "config/text_forms.h"
#include "service/mqtt/announced.h"
#include "service/mqtt/messages.h"
#include "service/mqtt/publisher.h"
#include "service/system/secret_line.h"

#include <mosquitto.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qm384::service::mqtt {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int keepalive_s = 30;
constexpr auto first_retry = 1s;
constexpr auto last_retry = 30s;
// States handed to libmosquitto and not yet written: beyond this the broker is not taking
// them, and more are dropped rather than queued.
constexpr std::size_t states_in_flight = 64;
// How long a clean stop waits for its offline messages to go out.
constexpr auto stop_bound = 2s;
// How long each of the broker's addresses has to take a connection.
constexpr auto address_bound = 5s;

// The host's name as a node: up to its first dot, lower case, [a-z0-9_-].
std::string host_node() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "qm384";
    return config::converter_name_from(std::string(name, std::strcspn(name, ".")));
}

void initialise_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

struct MqttPublisher::State {
    config::Mqtt settings;
    mqtt::Names names;
    std::vector<MqttConverter> converters;
    std::string folder;
    std::ostream &log;
    mqtt::BrokerAddress broker;
    std::string password;
    mosquitto *client = nullptr;
    std::thread network, publisher;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;      // the publisher stops
    bool disconnecting = false; // the network thread stops
    bool just_connected = false;
    bool announce = false;
    bool alarms_due = false;
    MqttAlarms alarms;
    std::uint64_t alarms_seen = ~std::uint64_t(0); // beyond any: all of them
    std::set<int> states_out;                      // mids of states not yet written
    std::set<int> retained_out; // mids of retained messages the broker has not acknowledged
    std::set<std::string> told;
    std::string tls_error; // libmosquitto's last word on a failed handshake
    bool cleared = false;  // the configs of last time's removed channels

    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> dropped{0};

    // The publisher's own: what each converter's topics last got.
    struct Shown {
        std::optional<bool> available;
        std::chrono::system_clock::time_point time{};
    };
    std::vector<Shown> shown;

    State(config::Mqtt s, std::string node, std::vector<MqttConverter> c, std::string f,
          std::ostream &l)
        : settings(std::move(s)), converters(std::move(c)), folder(std::move(f)), log(l),
          shown(converters.size()) {
        names = {settings.topic_prefix, node.empty() ? host_node() : std::move(node),
                 settings.discovery_prefix};
        broker = mqtt::broker_address(settings.url).value_or(mqtt::BrokerAddress{});
    }

    // Once per cause until the next connection.
    void tell(const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex);
        if (told.insert(what).second)
            log << "qm384: MQTT: " << what << std::endl;
    }

    std::string where() const { return settings.url; }

    std::string cause(int rc, int error) {
        switch (rc) {
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE: {
            std::lock_guard<std::mutex> lock(mutex);
            return "TLS with the broker at " + where() + " failed" +
                   (tls_error.empty() ? "" : ": " + tls_error) +
                   (settings.ca_file.empty()
                        ? std::string(" (is its certificate signed by a CA "
                                      "this system trusts")
                        : " (is its certificate signed by the CA in " + settings.ca_file) +
                   ", and does it name " + broker.host + "?)";
        }
        case MOSQ_ERR_EAI:
            return "cannot find the broker's host " + broker.host;
        case MOSQ_ERR_ERRNO:
            return "cannot reach the broker at " + where() + ": " + std::strerror(error);
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
            return "lost the connection to the broker at " + where() + "; reconnecting";
        case MOSQ_ERR_KEEPALIVE:
            return "the broker at " + where() + " stopped answering; reconnecting";
        case MOSQ_ERR_CONN_REFUSED:
            return {}; // the CONNACK's own reason was told
        default:
            return "the connection to " + where() + " ended (" + mosquitto_strerror(rc) +
                   "); reconnecting";
        }
    }

    void connected_with(int rc) {
        if (rc != 0) {
            tell("the broker at " + where() +
                 " refused the connection: " + mosquitto_connack_string(rc) +
                 (rc == 4 || rc == 5 ? std::string(" (check username and password_file)") : ""));
            return;
        }
        if (!names.discovery_prefix.empty())
            mosquitto_subscribe(client, nullptr, mqtt::discovery_status_topic(names).c_str(), 0);
        if (alarms.acknowledge)
            mosquitto_subscribe(client, nullptr, mqtt::alarm_ack_topic(names, "+").c_str(), 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The first connection, and one after a failure told.
            if (told != std::set<std::string>{"connected"})
                log << "qm384: MQTT: connected to " << where() << " as node " << names.node
                    << std::endl;
            told = {"connected"};
            states_out.clear();
            retained_out.clear();
            just_connected = true;
        }
        connected = true;
        wake.notify_all();
    }

    void disconnected() {
        connected = false;
        wake.notify_all();
    }

    void written(int mid) {
        std::lock_guard<std::mutex> lock(mutex);
        states_out.erase(mid);
        if (retained_out.erase(mid))
            wake.notify_all();
    }

    void message(const mosquitto_message &m) {
        const std::string payload(static_cast<const char *>(m.payload),
                                  static_cast<std::size_t>(m.payloadlen));
        if (const std::string alarm = mqtt::acked_alarm(names, m.topic);
            !alarm.empty() && payload == "ack" && alarms.acknowledge) {
            alarms.acknowledge(alarm);
            return;
        }
        if (m.topic == mqtt::discovery_status_topic(names) && payload == "online") {
            std::lock_guard<std::mutex> lock(mutex);
            announce = true;
            wake.notify_all();
        }
    }

    void library_log(int level, const char *text) {
        if (level != MOSQ_LOG_ERR || std::strncmp(text, "OpenSSL Error", 13) != 0)
            return;
        const char *reason = std::strrchr(text, ':');
        std::lock_guard<std::mutex> lock(mutex);
        tls_error = reason ? reason + 1 : text;
    }

    // Waits for `delay`, or less when stopped; whether to go on.
    bool pause(Clock::duration delay) {
        std::unique_lock<std::mutex> lock(mutex);
        return !wake.wait_for(lock, delay, [this] { return disconnecting; });
    }

    // libmosquitto's own connect tries only the first address when it does not wait, and
    // waits without a bound when it does: it waits only once an address is known to answer,
    // and then finds it as this did, after the same refusals.
    int connect() {
        const attach::Reached reached = attach::first_reachable(
            attach::resolve_host(broker.host, broker.port), broker.port,
            std::chrono::duration_cast<std::chrono::milliseconds>(address_bound), [this] {
                std::lock_guard<std::mutex> lock(mutex);
                return !disconnecting;
            });
        if (reached.address.empty()) {
            if (!reached.failure.empty())
                tell("cannot reach the broker at " + where() + " (" + reached.failure + ")");
            return MOSQ_ERR_CONN_REFUSED; // told
        }
        return mosquitto_connect(client, broker.host.c_str(), broker.port, keepalive_s);
    }

    void run_network() {
        int rc = connect();
        Clock::duration retry = first_retry;
        std::optional<Clock::time_point> deadline;
        for (;;) {
            // Each publish wakes it; the bound only paces the keepalive.
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_loop(client, 1000, 1);
            const int error = errno;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (disconnecting && !deadline)
                    deadline = Clock::now() + stop_bound;
            }
            if (deadline && (rc != MOSQ_ERR_SUCCESS || Clock::now() > *deadline))
                return;
            if (rc == MOSQ_ERR_SUCCESS) {
                if (connected)
                    retry = first_retry;
                continue;
            }
            connected = false;
            if (const std::string why = cause(rc, error); !why.empty())
                tell(why);
            if (!pause(retry))
                return;
            retry = std::min<Clock::duration>(retry * 2, last_retry);
            rc = connect();
        }
    }

    // QoS 1, retained; only while connected, as the connection's start sends them all again.
    void retain(const std::string &topic, const std::string &payload) {
        std::lock_guard<std::mutex> lock(mutex);
        int mid = 0;
        if (mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, true) == MOSQ_ERR_SUCCESS)
            retained_out.insert(mid);
    }

    // Until the broker has acknowledged every retained message, or the bound passed: a
    // DISCONNECT before that would have libmosquitto drop the connection at the next
    // acknowledgement, and the broker send the will.
    void settle() {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, stop_bound, [this] { return retained_out.empty() || !connected; });
    }

    void publish_state(const std::string &topic, const std::string &payload) {
        std::lock_guard<std::mutex> lock(mutex);
        int mid = 0;
        if (!connected || states_out.size() >= states_in_flight ||
            mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 0, false) != MOSQ_ERR_SUCCESS) {
            ++dropped;
            return;
        }
        states_out.insert(mid);
    }

    std::vector<mqtt::Message> all_configs() const {
        std::vector<mqtt::Message> all;
        for (const MqttConverter &c : converters) {
            std::vector<mqtt::Message> some = mqtt::discovery_configs(
                names, c, std::chrono::duration_cast<std::chrono::nanoseconds>(settings.interval));
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    // At each connection: the service online, the configs (last time's removed ones cleared,
    // at the first), every converter's availability again.
    void announce_all(bool first) {
        retain(mqtt::service_topic(names), "online");
        const std::vector<mqtt::Message> configs = all_configs();
        if (first) {
            std::vector<std::string> topics;
            for (const mqtt::Message &m : configs)
                topics.push_back(m.topic);
            // An alarm's retained state goes with its configs once the alarm is taken out.
            for (const MqttConverter &c : converters)
                for (const std::string &alarm : c.alarms)
                    topics.push_back(mqtt::alarm_topic(names, alarm));
            for (const std::string &old : mqtt::read_announced(folder))
                if (std::find(topics.begin(), topics.end(), old) == topics.end())
                    retain(old, "");
            if (const Refusal why = mqtt::write_announced(folder, topics))
                tell(*why + "; the configs of channels removed later stay in Home Assistant");
        }
        for (const mqtt::Message &m : configs)
            retain(m.topic, m.payload);
        for (Shown &s : shown)
            s.available.reset();
        alarms_seen = ~std::uint64_t(0);
    }

    void publish_alarms() {
        if (!alarms.changed || !connected)
            return;
        std::vector<std::pair<std::string, std::string>> states;
        alarms_seen = alarms.changed(alarms_seen, states);
        for (const auto &[name, payload] : states)
            retain(mqtt::alarm_topic(names, name), payload);
    }

    void publish_feeds() {
        for (std::size_t i = 0; i < converters.size(); ++i) {
            const MqttConverter &c = converters[i];
            const DeviceStatus status = c.feed->status();
            Shown &s = shown[i];
            const bool available = mqtt::available(status, c, std::chrono::system_clock::now());
            if (connected && s.available != available) {
                retain(mqtt::availability_topic(names, c.name), available ? "online" : "offline");
                s.available = available;
            }
            if (status.has_latest && status.latest_time != s.time) {
                s.time = status.latest_time;
                publish_state(mqtt::state_topic(names, c.name),
                              mqtt::state_payload(status, c.named));
            }
        }
    }

    void run_publisher() {
        const Clock::duration interval =
            std::chrono::duration_cast<Clock::duration>(settings.interval);
        Clock::time_point next = Clock::now();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait_until(lock, next, [this] {
                return stopping || just_connected || announce || alarms_due;
            });
            if (stopping)
                return;
            const bool connecting = std::exchange(just_connected, false);
            const bool announcing = std::exchange(announce, false);
            alarms_due = false;
            const bool first = connecting && !std::exchange(cleared, true);
            lock.unlock();
            if (connecting)
                announce_all(first);
            else if (announcing)
                for (const mqtt::Message &m : all_configs())
                    retain(m.topic, m.payload);
            publish_alarms();
            if (Clock::now() >= next || connecting) {
                publish_feeds();
                next = std::max(next + interval, Clock::now());
            }
            lock.lock();
        }
    }
};

bool MqttPublisher::built() {
    return true;
}

MqttPublisher::MqttPublisher(config::Mqtt settings, std::string node,
                             std::vector<MqttConverter> converters, std::string state_folder,
                             std::ostream &log)
    : state_(std::make_unique<State>(std::move(settings), std::move(node), std::move(converters),
                                     std::move(state_folder), log)) {}

MqttPublisher::~MqttPublisher() {
    stop();
    if (state_->client)
        mosquitto_destroy(state_->client);
}

Refusal MqttPublisher::start() {
    State &s = *state_;
    const config::Mqtt &m = s.settings;
    if (s.broker.port == 0)
        return "the port of the MQTT url " + m.url + " must be 1 to 65535";
    if (!m.password_file.empty() && m.username.empty())
        return "[mqtt] password_file needs a username";
    if (!m.password_file.empty()) {
        system::SecretLine line =
            system::read_secret_line(m.password_file, "the MQTT password file");
        if (line.refusal)
            return line.refusal;
        s.password = std::move(line.text);
    }
    initialise_library();
    // A client id of libmosquitto's making, with a clean session: nothing kept for us.
    s.client = mosquitto_new(nullptr, true, &s);
    if (!s.client)
        return std::string("cannot set up MQTT: ") + std::strerror(errno);
    mosquitto_threaded_set(s.client, true);
    mosquitto_int_option(s.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A small message goes at once: Nagle's wait for the broker's delayed ack held an alarm's
    // state back by 40 ms.
    mosquitto_int_option(s.client, MOSQ_OPT_TCP_NODELAY, 1);
    if (!m.username.empty() &&
        mosquitto_username_pw_set(s.client, m.username.c_str(),
                                  s.password.empty() ? nullptr : s.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return "the MQTT username or password is not one MQTT takes";
    if (s.broker.tls) {
        // The system's store as OpenSSL finds it: libmosquitto 2.0.11's own option for it
        // fails every connection after the first.
        const char *store = std::getenv(X509_get_default_cert_dir_env());
        if (!store)
            store = X509_get_default_cert_dir();
        const char *file = m.ca_file.empty() ? nullptr : m.ca_file.c_str();
        if (mosquitto_tls_set(s.client, file, file ? nullptr : store, nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS)
            return file ? "cannot read the MQTT ca_file " + m.ca_file
                        : std::string("cannot use the system's CA certificates in ") + store +
                              " for MQTT; give the broker's CA in ca_file";
    }
    const std::string will = mqtt::service_topic(s.names);
    if (mosquitto_will_set(s.client, will.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS)
        return "cannot publish under " + will + ": not a topic MQTT takes";
    mosquitto_connect_callback_set(s.client, [](mosquitto *, void *self, int rc) {
        static_cast<State *>(self)->connected_with(rc);
    });
    mosquitto_disconnect_callback_set(
        s.client, [](mosquitto *, void *self, int) { static_cast<State *>(self)->disconnected(); });
    mosquitto_publish_callback_set(s.client, [](mosquitto *, void *self, int mid) {
        static_cast<State *>(self)->written(mid);
    });
    mosquitto_message_callback_set(s.client,
                                   [](mosquitto *, void *self, const mosquitto_message *message) {
                                       static_cast<State *>(self)->message(*message);
                                   });
    mosquitto_log_callback_set(s.client, [](mosquitto *, void *self, int level, const char *text) {
        static_cast<State *>(self)->library_log(level, text);
    });
    s.network = std::thread([&s] { s.run_network(); });
    s.publisher = std::thread([&s] { s.run_publisher(); });
    return std::nullopt;
}

void MqttPublisher::stop() {
    State &s = *state_;
    if (!s.publisher.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.publisher.join();
    if (s.connected) {
        for (const MqttConverter &c : s.converters)
            s.retain(mqtt::availability_topic(s.names, c.name), "offline");
        s.retain(mqtt::service_topic(s.names), "offline");
        s.settle();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.disconnecting = true;
    }
    s.wake.notify_all();
    mosquitto_disconnect(s.client);
    s.network.join();
}

void MqttPublisher::set_alarms(MqttAlarms alarms) {
    state_->alarms = std::move(alarms);
}

void MqttPublisher::alarms_changed() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->alarms_due = true;
    }
    state_->wake.notify_all();
}

MqttStatus MqttPublisher::status() const {
    return {state_->connected, state_->dropped};
}

} // namespace qm384::service::mqtt
